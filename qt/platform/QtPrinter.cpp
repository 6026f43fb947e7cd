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
void drawCaption(QPainter &painter, const QRect &rect, const PageCaption &caption, bool strong) {
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Meiryo"),
                      QStringLiteral("MS PGothic")});
    font.setStyleHint(QFont::SansSerif);
    font.setBold(strong);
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

QRect qtRect(const Rect &rect) {
    return QRect(rect.x, rect.y, rect.width, rect.height);
}

// Qt spools a native job only once its painter ends; an aborted one leaves nothing at the spooler.
class QtPrintJob final : public PrintJob {
public:
    explicit QtPrintJob(QPrinter &printer) : m_printer(printer) {
        if (!m_painter.begin(&m_printer))
            throw AppError(QStringLiteral("印刷を開始できません (%1)。")
                               .arg(printerDescription(m_printer))
                               .toStdString());
    }
    ~QtPrintJob() override {
        if (!m_painter.isActive())
            return;
        m_printer.abort();
        m_painter.end();
    }

    PrintableArea area() const override {
        const QPaintDevice &device = *m_painter.device();
        return PrintableArea{Size{device.width(), device.height()}, device.logicalDpiY()};
    }

    void page(const PrintedPage &page) override {
        if (m_pages++ > 0 && !m_printer.newPage())
            fail();
        for (const PagePicture &item : page.pictures) {
            const QRect rect = qtRect(item.rect);
            if (rect.isEmpty() || item.picture.isNull())
                continue;
            const QImage picture = toQImage(item.picture);
            m_painter.drawImage(rect, picture, picture.rect());
        }
        for (const PageText &text : page.texts)
            if (!text.rect.isEmpty() && !text.text.isEmpty())
                drawCaption(m_painter, qtRect(text.rect), text.text, text.strong);
        for (const Rect &fill : page.fills)
            if (!fill.isEmpty())
                m_painter.fillRect(qtRect(fill), Qt::black);
        if (m_printer.printerState() == QPrinter::Error)
            fail();
    }

    void end() override {
        const bool ended = m_painter.end();
        // Qt hands a finished job to the spooler without looking at the answer: a printer that has vanished
        // by now means the pages never got there.
        const bool spooled = m_printer.outputFormat() != QPrinter::NativeFormat ||
                             !QPrinterInfo::printerInfo(m_printer.printerName()).isNull();
        if (!ended || !spooled || m_printer.printerState() == QPrinter::Error)
            fail();
    }

private:
    [[noreturn]] void fail() const {
        throw AppError(
            QStringLiteral("印刷に失敗しました (%1)。").arg(printerDescription(m_printer)).toStdString());
    }

    QPrinter &m_printer;
    QPainter m_painter;
    int m_pages = 0;
};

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

std::unique_ptr<PrintJob> QtPrinter::startJob(const std::string &name) {
    printer().setDocName(QString::fromStdString(name));
    return std::make_unique<QtPrintJob>(printer());
}

} // namespace pravelo
