#include "output/PagePrinter.h"

#include "output/PrintLayout.h"
#include "platform/AppError.h"

#include <QDir>
#include <QPainter>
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

void printPicture(QPrinter &printer, const QImage &picture, int angle) {
    QPainter painter;
    if (!painter.begin(&printer))
        throw AppError(QStringLiteral("印刷を開始できません (%1)。").arg(printerDescription(printer)));
    const QSize page(painter.device()->width(), painter.device()->height());
    const PrintRect target = printTargetRect(angle, page, picture.size());
    if (!target.isEmpty())
        painter.drawImage(target.toQRect(), picture, picture.rect());
    const bool ended = painter.end();
    // Qt hands a finished job to the spooler without looking at the answer: a printer that has vanished by
    // now means the page never got there.
    const bool spooled = printer.outputFormat() != QPrinter::NativeFormat ||
                         !QPrinterInfo::printerInfo(printer.printerName()).isNull();
    if (!ended || !spooled || printer.printerState() == QPrinter::Error)
        throw AppError(QStringLiteral("印刷に失敗しました (%1)。").arg(printerDescription(printer)));
}

} // namespace pravelo
