#pragma once

#include "platform/AppError.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/PixelConversion.h"
#include "platform/ScreenSource.h"

#include <QPrinter>
#include <QWidget>
#include <functional>
#include <vector>

namespace pravelo::testing {

// A desktop made of one picture; the window's frame is whatever the test says.
class FakeScreenSource final : public ScreenSource {
public:
    std::vector<Monitor> monitorList;
    QRect frame;
    QImage desktop; // covers the union of the monitors, origin at desktopOrigin
    QPoint desktopOrigin;
    std::vector<QRect> grabs;
    int syncs = 0;
    std::function<void()> onGrab;

    std::vector<Monitor> monitors() override { return monitorList; }
    QRect windowFrame(const QWidget &) override { return frame; }
    void sync() override { ++syncs; }
    void grab(const QRect &area, QImage &into) override {
        grabs.push_back(area);
        if (onGrab)
            onGrab();
        into = desktop.copy(area.translated(-desktopOrigin)).convertToFormat(QImage::Format_BGR888);
    }
};

// Answers the dialogs as told and records what was shown.
class FakeDialogs final : public Dialogs {
public:
    std::optional<SaveTarget> saveAnswer;
    bool printAnswer = false;
    QString printToPdf; // when set, an accepted print dialog sends the job to this PDF file
    std::vector<QString> informations;
    std::vector<QString> errors;
    int saveDialogs = 0;
    int printDialogs = 0;

    std::optional<SaveTarget> chooseSaveFile(QWidget *) override {
        ++saveDialogs;
        return saveAnswer;
    }
    bool choosePrinter(QWidget *, QPrinter &printer) override {
        ++printDialogs;
        if (printAnswer && !printToPdf.isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printToPdf);
        }
        return printAnswer;
    }
    void information(QWidget *, const QString &text) override { informations.push_back(text); }
    void error(QWidget *, const QString &text) override { errors.push_back(text); }
};

class FakeClipboard final : public Clipboard {
public:
    QImage held;
    bool busy = false;
    void setImage(const QImage &picture) override {
        if (busy)
            throw AppError(QStringLiteral("クリップボード %1 を開けません").arg(QStringLiteral("CLIPBOARD")));
        held = picture;
    }
};

} // namespace pravelo::testing
