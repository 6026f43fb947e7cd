#include "qt/platform/QtPrinter.h"

#include "platform/AppError.h"
#include "qt/platform/QtImage.h"

#include <QDir>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace pravelo {

namespace {

QString printerDescription(const QPrinter &printer) {
    if (!printer.outputFileName().isEmpty())
        return QDir::toNativeSeparators(printer.outputFileName());
    if (printer.printerName().isEmpty())
        return QStringLiteral("プリンターがありません");
    return printer.printerName();
}

} // namespace

QtPrinter::QtPrinter() = default;
QtPrinter::~QtPrinter() = default;

QPrinter &QtPrinter::printer() {
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

bool QtPrinter::choose() {
    QPrintDialog dialog(&printer(), m_parent);
    return dialog.exec() == QDialog::Accepted;
}

void QtPrinter::printPage(const Image &image, const std::function<Rect(Size)> &place) {
    const QImage picture = toQImage(image);
    QPrinter &target = printer();
    QPainter painter;
    if (!painter.begin(&target))
        throw AppError(
            QStringLiteral("印刷を開始できません (%1)。").arg(printerDescription(target)).toStdString());
    const Rect placed = place(Size{painter.device()->width(), painter.device()->height()});
    const QRect rect(placed.x, placed.y, placed.width, placed.height);
    if (!rect.isEmpty())
        painter.drawImage(rect, picture, picture.rect());
    const bool ended = painter.end();
    // Qt hands a finished job to the spooler without looking at the answer: a printer that has vanished by
    // now means the page never got there.
    const bool spooled = target.outputFormat() != QPrinter::NativeFormat ||
                         !QPrinterInfo::printerInfo(target.printerName()).isNull();
    if (!ended || !spooled || target.printerState() == QPrinter::Error)
        throw AppError(
            QStringLiteral("印刷に失敗しました (%1)。").arg(printerDescription(target)).toStdString());
}

} // namespace pravelo
