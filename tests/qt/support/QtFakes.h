#pragma once

#include "qt/platform/QtPrinter.h"
#include "qt/platform/WindowLocator.h"
#include "support/Fakes.h"

#include <QPrinter>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace pravelo::testing {

// The window's frame, or the monitor a compositor names, is whatever the test says.
class FakeLocator final : public WindowLocator {
public:
    Rect frame;
    std::optional<std::size_t> namedMonitor;

    WindowPlace place(const QWidget &) override { return WindowPlace{frame, namedMonitor}; }
};

// The core's FakePrinter, which also prints for real through Qt when the test asks for it or points the
// printer somewhere (a PDF file, a spooler's queue).
class QtFakePrinter final : public FakePrinter {
public:
    bool printForReal = false; // on the printer the dialog would have left: the default one
    QString printToPdf;
    std::function<void(QPrinter &)> setUp; // runs where the user would choose in the dialog

    bool choose() override {
        const bool chosen = FakePrinter::choose();
        if (chosen && !printToPdf.isEmpty()) {
            m_real.printer().setOutputFormat(QPrinter::PdfFormat);
            m_real.printer().setOutputFileName(printToPdf);
        }
        if (chosen && setUp)
            setUp(m_real.printer());
        return chosen;
    }
    void printPage(const Image &picture, const PageCaption &caption,
                   const std::function<PagePlacement(const PrintableArea &)> &place) override {
        if (!printForReal && printToPdf.isEmpty() && !setUp) {
            FakePrinter::printPage(picture, caption, place);
            return;
        }
        if (!failure.empty())
            throw AppError(failure);
        pictures.push_back(picture.size());
        captions.push_back(caption);
        m_real.printPage(picture, caption, [&](const PrintableArea &real) {
            const PagePlacement placed = place(real);
            pages.push_back(placed);
            return placed;
        });
    }

private:
    QtPrinter m_real;
};

} // namespace pravelo::testing
