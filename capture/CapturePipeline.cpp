#include "capture/CapturePipeline.h"

#include "imaging/URotateImage.h"
#include "output/BackupName.h"
#include "output/ImageFormat.h"
#include "output/PagePrinter.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "platform/Printer.h"
#include "platform/Text.h"

namespace pravelo {

namespace {

// TRANSITION: until the pictures and paths here are the core's own. The pixels are borrowed for the call,
// not copied, so that rows turned while encoding land where the encoder reads them.
Image borrowed(const QImage &picture) {
    if (picture.format() != QImage::Format_BGR888 && !picture.isNull()) {
        auto converted = std::make_shared<QImage>(picture.convertToFormat(QImage::Format_BGR888));
        return Image::wrap(const_cast<uchar *>(converted->constBits()), converted->width(),
                           converted->height(), converted->bytesPerLine(), converted);
    }
    return Image::wrap(const_cast<uchar *>(picture.constBits()), picture.width(), picture.height(),
                       picture.bytesPerLine(), nullptr);
}

std::filesystem::path path(const QString &text) {
    return pathFromUtf8(text.toStdString());
}

} // namespace

CapturePipeline::CapturePipeline(CaptureServices services)
    : m_services(std::move(services)), m_capture(m_services.screen, m_services.settleTime),
      m_writer(m_services.encoder) {}

void CapturePipeline::press(QWidget &window, bool withWindow, int angle, OutputMode mode, int printAngle,
                            const QString &clockText) {
    // A temporary file opened for the backup and not used by it goes away however the press ends.
    struct Discard {
        ImageFileWriter &writer;
        ~Discard() { writer.discardPrepared(); }
    } discard{m_writer};
    // What does not need the pixels is done during the settle wait. The clock cannot tick before the backup
    // is named, so this is the name it will get; a missing folder is left to the backup itself.
    m_capture.capture(window, withWindow, m_raw, [&] {
        if (mode == OutputMode::Print)
            m_writer.prepare(nextBackupPath(path(m_services.backupFolder), clockText.toStdString()));
    });
    if (mode == OutputMode::Print) {
        rotateAndBackup(angle, clockText);
        print(&window, printAngle);
        return;
    }
    rotate(angle);
    output(&window, mode, printAngle, clockText);
}

void CapturePipeline::copyScreen(QWidget &window, bool withWindow) {
    m_capture.capture(window, withWindow, m_raw);
}

void CapturePipeline::freeResult() {
    // While the clipboard still holds the last result, turning into it would take fresh memory (a copy on
    // write); the spare, which the clipboard has let go of by now, is warm.
    if (!m_rotated.isDetached())
        std::swap(m_rotated, m_spare);
}

void CapturePipeline::rotate(int angle) {
    freeResult();
    RotateImage(m_raw, m_rotated, float(angle));
}

void CapturePipeline::rotateAndBackup(int angle, const QString &clockText) {
    freeResult();
    const BandedRotation turn(m_raw, m_rotated, float(angle));
    try {
        m_writer.write(borrowed(m_rotated),
                       prepareBackupPath(path(m_services.backupFolder), clockText.toStdString()),
                       ImageFormat::Jpeg, [&turn](int first, int count) { turn.rows(first, count); });
    } catch (...) {
        turn.rows(0, turn.height());
        throw;
    }
}

void CapturePipeline::output(QWidget *parent, OutputMode mode, int printAngle, const QString &clockText) {
    switch (mode) {
    case OutputMode::Print:
        writeBackup(clockText);
        print(parent, printAngle);
        break;
    case OutputMode::FileSave:
        saveAs(parent);
        break;
    case OutputMode::Clipboard:
        copyToClipboard(parent);
        break;
    }
}

void CapturePipeline::writeBackup(const QString &clockText) {
    m_writer.write(borrowed(m_rotated),
                   prepareBackupPath(path(m_services.backupFolder), clockText.toStdString()),
                   ImageFormat::Jpeg);
}

void CapturePipeline::saveAs(QWidget *parent) {
    const std::optional<SaveTarget> target = m_services.dialogs.chooseSaveFile(parent);
    if (!target)
        return;
    const ImageFormat chosen = target->filterIndex == 1 ? ImageFormat::Png : ImageFormat::Jpeg;
    m_writer.write(borrowed(m_rotated), path(target->path),
                   formatForFileName(path(target->path)).value_or(chosen));
}

void CapturePipeline::print(QWidget *parent, int angle) {
    if (!m_services.printer.choose(parent))
        return;
    printPicture(m_services.printer, m_rotated, angle);
}

void CapturePipeline::copyToClipboard(QWidget *parent) {
    m_services.clipboard.setImage(m_rotated);
    m_services.dialogs.information(parent, QStringLiteral("画像をクリップボードにコピーしました"));
}

void CapturePipeline::clear() {
    m_raw = QImage();
    m_rotated = QImage();
    m_spare = QImage();
}

} // namespace pravelo
