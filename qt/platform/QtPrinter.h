#pragma once

#include "platform/Printer.h"

#include <memory>

class QPrinter;

namespace pravelo {

// Qt's print dialog and printer. One QPrinter for the whole run, so the dialog opens on the last choice.
class QtPrinter final : public Printer {
public:
    QtPrinter();
    ~QtPrinter() override;
    bool choose(QWidget *parent) override;
    void printPage(const QImage &picture, const std::function<QRect(QSize)> &place) override;
    // The printer the next job goes to; made at first use (setting one up costs milliseconds).
    QPrinter &printer();

private:
    std::unique_ptr<QPrinter> m_printer;
};

} // namespace pravelo
