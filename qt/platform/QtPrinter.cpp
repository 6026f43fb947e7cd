#include "qt/platform/QtPrinter.h"

#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "qt/platform/QtImage.h"

#include <cups/cups.h>

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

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

// The dialog's printer properties as CUPS options (key, value, key, ...): a private key of Qt's that has
// kept its value.
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

std::string printFailure(const std::string &printer, const std::string &reason) {
    return QStringLiteral("印刷に失敗しました (%1)。").arg(QString::fromStdString(printer)).toStdString() +
           reason;
}

// The pages go into a PDF of the job's own, laid out as the chosen printer's pages, and reach the printer
// only at the end: Qt's abort() leaves a native job to be spooled as far as it got, so a dropped job is only
// dropped when nothing was handed over yet. At the end the document goes to the spooler through CUPS, with
// what the print dialog chose, or into the file chosen, whole.
class QtPrintJob final : public PrintJob {
public:
    QtPrintJob(QPrinter &target, const std::string &name)
        : m_target(target), m_name(QString::fromStdString(name)),
          m_file(QDir(QDir::tempPath()).filePath(QStringLiteral("pravelo-job-XXXXXX.pdf"))) {
        m_toFile = !target.outputFileName().isEmpty();
        // Without a spooler Qt falls back to a PDF with no file to write it to: there is no printer.
        if (!m_toFile && (target.outputFormat() != QPrinter::NativeFormat || target.printerName().isEmpty()))
            throw AppError(cannotStart(QString()));
        if (!m_file.open())
            throw AppError(cannotStart(m_file.errorString()));
        m_pdf.emplace(&m_file);
        m_pdf->setResolution(target.resolution());
        m_pdf->setPageLayout(target.pageLayout());
        m_pdf->setTitle(m_name);
        m_pdf->setCreator(QStringLiteral("Pravelo"));
        if (!m_painter.begin(&*m_pdf))
            throw AppError(cannotStart(QString()));
    }
    ~QtPrintJob() override {
        if (m_painter.isActive())
            m_painter.end(); // into the job's own file, which goes with it
    }

    PrintableArea area() const override {
        const QPaintDevice &device = *m_painter.device();
        return PrintableArea{Size{device.width(), device.height()}, device.logicalDpiY()};
    }

    void page(const PrintedPage &page) override {
        if (m_pages++ > 0 && !m_pdf->newPage())
            throw AppError(printFailure(description(), ""));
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
    }

    void end() override {
        if (!m_painter.end() || !m_file.flush())
            throw AppError(printFailure(description(), m_file.errorString().toStdString()));
        if (m_toFile) {
            copyToTarget();
            return;
        }
        spool();
    }

private:
    std::string cannotStart(const QString &reason) const {
        return QStringLiteral("印刷を開始できません (%1)。%2")
            .arg(printerDescription(m_target), reason)
            .toStdString();
    }
    std::string description() const { return printerDescription(m_target).toStdString(); }

    // The document into the file chosen, a piece at a time: a class's collection runs to tens of megabytes,
    // which are not held in memory whole.
    void copyToTarget() {
        QFile written(m_file.fileName());
        if (!written.open(QIODevice::ReadOnly))
            throw AppError(printFailure(description(), written.errorString().toStdString()));
        AtomicFile target(std::filesystem::path(m_target.outputFileName().toStdString()));
        std::vector<std::uint8_t> piece(std::size_t(1) << 20);
        std::size_t size = 0;
        for (;;) {
            const qint64 read = written.read(reinterpret_cast<char *>(piece.data()), qint64(piece.size()));
            if (read < 0)
                throw AppError(printFailure(description(), written.errorString().toStdString()));
            if (read == 0)
                break;
            target.writeAhead(size, piece.data(), std::size_t(read));
            size += std::size_t(read);
        }
        // commit() only reads again what it could not write ahead; the mapping costs no memory otherwise.
        const uchar *whole = size > 0 ? written.map(0, qint64(size)) : piece.data();
        if (!whole)
            throw AppError(printFailure(description(), written.errorString().toStdString()));
        target.commit(whole, size, printFailure);
    }

    // What Qt's own CUPS engine would send with the same dialog's choices.
    void spool() {
        std::vector<std::pair<QByteArray, QByteArray>> options;
        options.emplace_back("media", m_target.pageLayout().pageSize().key().toLocal8Bit());
        if (m_target.copyCount() > 1) {
            options.emplace_back("copies", QByteArray::number(m_target.copyCount()));
            if (m_target.collateCopies())
                options.emplace_back("Collate", "True");
        }
        switch (m_target.duplex()) {
        case QPrinter::DuplexNone:
            options.emplace_back("sides", "one-sided");
            break;
        case QPrinter::DuplexAuto:
            options.emplace_back("sides", m_target.pageLayout().orientation() == QPageLayout::Portrait
                                              ? "two-sided-long-edge"
                                              : "two-sided-short-edge");
            break;
        case QPrinter::DuplexLongSide:
            options.emplace_back("sides", "two-sided-long-edge");
            break;
        case QPrinter::DuplexShortSide:
            options.emplace_back("sides", "two-sided-short-edge");
            break;
        }
        if (m_target.pageLayout().orientation() == QPageLayout::Landscape)
            options.emplace_back("landscape", "");
        const QStringList chosen = m_target.printEngine()->property(kCupsOptions).toStringList();
        for (qsizetype i = 0; i + 1 < chosen.size(); i += 2)
            options.emplace_back(chosen[i].toLocal8Bit(), chosen[i + 1].toLocal8Bit());
        std::vector<cups_option_t> cupsOptions;
        for (auto &[key, value] : options)
            cupsOptions.push_back(cups_option_t{key.data(), value.data()});
        // An instance ("queue/instance") is spooled to its queue.
        const QByteArray queue = m_target.printerName().section(QLatin1Char('/'), 0, 0).toLocal8Bit();
        const QByteArray file = QFile::encodeName(m_file.fileName());
        const QByteArray title = m_name.toUtf8();
        if (cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.constData(), file.constData(), title.constData(),
                           int(cupsOptions.size()), cupsOptions.data()) == 0)
            throw AppError(printFailure(description(), cupsLastErrorString() ? cupsLastErrorString() : ""));
    }

    QPrinter &m_target;
    QString m_name;
    QTemporaryFile m_file;
    std::optional<QPdfWriter> m_pdf; // writes through m_file
    QPainter m_painter;
    bool m_toFile = false;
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

std::unique_ptr<PrintJob> QtPrinter::startJob(const std::string &name) {
    return std::make_unique<QtPrintJob>(printer(), name);
}

} // namespace pravelo
