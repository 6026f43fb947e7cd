#pragma once

#include "platform/AppError.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/PixelConversion.h"
#include "platform/Printer.h"
#include "platform/ScreenSource.h"
#include "qt/platform/QtImage.h"
#include "qt/platform/QtPrinter.h"

#include <QPrinter>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace pravelo::testing {

// A desktop made of one picture; the window's frame (or the monitor a compositor names) is whatever the test
// says.
class FakeScreenSource final : public ScreenSource {
public:
    std::vector<Monitor> monitorList;
    QRect frame;
    std::optional<std::size_t> namedMonitor;
    QImage desktop; // covers the union of the monitors, origin at desktopOrigin
    QPoint desktopOrigin;
    std::vector<QRect> grabs;
    int syncs = 0;
    std::function<void()> onGrab;

    std::vector<Monitor> monitors() override { return monitorList; }
    WindowPlace place(const QWidget &) override { return WindowPlace{frame, namedMonitor}; }
    void sync() override { ++syncs; }
    std::function<void()> onWake;
    void wake() override {
        if (onWake)
            onWake();
    }
    void grab(const Monitor &monitor, Image &into) override {
        const QRect area = monitor.bounds;
        grabs.push_back(area);
        if (onGrab)
            onGrab();
        into = imageFromQImage(desktop.copy(area.translated(-desktopOrigin)));
    }
};

// Answers the dialogs as told and records what was shown.
class FakeDialogs final : public Dialogs {
public:
    std::optional<SaveTarget> saveAnswer;
    std::vector<QString> informations;
    std::vector<QString> errors;
    int saveDialogs = 0;

    std::optional<SaveTarget> chooseSaveFile(QWidget *) override {
        ++saveDialogs;
        return saveAnswer;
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

// Answers the print dialog as told. A job is laid out on `page`, or really printed when the test asks for it
// or points the printer somewhere (a PDF file, a spooler's queue); `failure` makes every job fail with that
// message.
class FakePrinter final : public Printer {
public:
    bool answer = false;
    bool printForReal = false; // on the printer the dialog would have left: the default one
    QString printToPdf;
    std::function<void(QPrinter &)> setUp;
    QString failure;
    QSize page{4800, 6720};
    int dialogs = 0;
    std::vector<QRect> pages; // where each job drew its picture

    bool choose(QWidget *) override {
        ++dialogs;
        if (answer && !printToPdf.isEmpty()) {
            m_real.printer().setOutputFormat(QPrinter::PdfFormat);
            m_real.printer().setOutputFileName(printToPdf);
        }
        if (answer && setUp)
            setUp(m_real.printer());
        return answer;
    }
    void printPage(const QImage &picture, const std::function<QRect(QSize)> &place) override {
        if (!failure.isEmpty())
            throw AppError(failure);
        if (!printForReal && printToPdf.isEmpty() && !setUp) {
            pages.push_back(place(page));
            return;
        }
        m_real.printPage(picture, [&](QSize real) {
            const QRect rect = place(real);
            pages.push_back(rect);
            return rect;
        });
    }

private:
    QtPrinter m_real;
};

} // namespace pravelo::testing
