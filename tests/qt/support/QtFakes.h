#pragma once

#include "qt/platform/QtPrinter.h"
#include "qt/platform/WindowLocator.h"
#include "support/Fakes.h"

#include <QPrinter>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
    std::unique_ptr<PrintJob> startJob(const std::string &name) override {
        if (!printForReal && printToPdf.isEmpty() && !setUp)
            return FakePrinter::startJob(name);
        if (!failure.empty())
            throw AppError(failure);
        return std::make_unique<Job>(*this, m_real.startJob(name));
    }

private:
    QtPrinter m_real;
};

} // namespace pravelo::testing
