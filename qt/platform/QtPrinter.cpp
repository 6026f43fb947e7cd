#include "qt/platform/QtPrinter.h"

#include "base/AppError.h"
#include "qt/platform/QtImage.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace pravelo {

namespace {

QString printerDescription(const QPrinter &printer) {
    if (!printer.outputFileName().isEmpty())
        return QDir::toNativeSeparators(printer.outputFileName());
    if (printer.printerName().isEmpty())
        return QStringLiteral("プリンターがありません");
    return printer.printerName();
}

// One line in `rect`: the head cut with an ellipsis so that the whole tail fits after it.
void drawCaption(QPainter &painter, const QRect &rect, const PageCaption &caption) {
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Meiryo"),
                      QStringLiteral("MS PGothic")});
    font.setStyleHint(QFont::SansSerif);
    // Pixels of the printer: its resolution, whatever the screen's.
    font.setPixelSize(rect.height());
    const qreal lineHeight = QFontMetricsF(font, painter.device()).height();
    // Faces whose line is taller than their size (most with kanji) are made smaller to keep within the line.
    if (lineHeight > rect.height())
        font.setPixelSize(std::max(1, int(rect.height() * rect.height() / lineHeight)));
    const QFontMetricsF metrics(font, painter.device());
    const QString head = QString::fromStdString(caption.head);
    const QString tail = QString::fromStdString(caption.tail);
    const qreal tailWidth = metrics.horizontalAdvance(tail);
    const QString line = tailWidth <= rect.width()
                             ? metrics.elidedText(head, Qt::ElideRight, rect.width() - tailWidth) + tail
                             : metrics.elidedText(head + tail, Qt::ElideRight, rect.width());
    painter.save();
    painter.setClipRect(rect);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    painter.restore();
}

} // namespace

QtPrinter::QtPrinter() = default;
QtPrinter::~QtPrinter() = default;

QPrinter &QtPrinter::printer() {
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

std::optional<std::string> QtPrinter::defaultPrinterName() {
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull())
        return std::nullopt;
    return printer.printerName().toStdString();
}

bool QtPrinter::choose() {
    QPrintDialog dialog(&printer(), m_parent);
    return dialog.exec() == QDialog::Accepted;
}

void QtPrinter::printPage(const Image &image, const PageCaption &caption,
                          const std::function<PagePlacement(const PrintableArea &)> &place) {
    const QImage picture = toQImage(image);
    QPrinter &target = printer();
    QPainter painter;
    if (!painter.begin(&target))
        throw AppError(
            QStringLiteral("印刷を開始できません (%1)。").arg(printerDescription(target)).toStdString());
    const QPaintDevice &device = *painter.device();
    const PagePlacement placed =
        place(PrintableArea{Size{device.width(), device.height()}, device.logicalDpiY()});
    const QRect rect(placed.picture.x, placed.picture.y, placed.picture.width, placed.picture.height);
    if (!rect.isEmpty())
        painter.drawImage(rect, picture, picture.rect());
    const QRect line(placed.caption.x, placed.caption.y, placed.caption.width, placed.caption.height);
    if (!line.isEmpty() && !caption.isEmpty())
        drawCaption(painter, line, caption);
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
