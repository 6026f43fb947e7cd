#pragma once

#include <QPointer>
#include <QWidget>

#include "ports/Printer.h"

#include <memory>
#include <string>

class QPrinter;

namespace pravelo {

// Qt's print dialog and printer. One QPrinter for the whole run, so the dialog opens on the last choice. The
// caption is set in a Japanese face (IPA P Gothic where Qt finds it), characters it lacks from Qt's
// fallbacks.
class QtPrinter final : public Printer {
public:
    QtPrinter();
    ~QtPrinter() override;
    // The window the print dialog opens over.
    void setParent(QWidget *parent) { m_parent = parent; }
    bool choose() override;
    std::unique_ptr<PrintJob> startJob(const std::string &name) override;
    std::optional<std::string> defaultPrinterName() override;
    // The printer the next job goes to; made at first use (setting one up costs milliseconds).
    QPrinter &printer();

private:
    std::unique_ptr<QPrinter> m_printer;
    QPointer<QWidget> m_parent;
};

} // namespace pravelo
