#include "capture/CapturePipeline.h"

#include "output/BackupName.h"
#include "output/ImageFormat.h"
#include "output/PagePrinter.h"
#include "ports/Clipboard.h"
#include "ports/Dialogs.h"
#include "ports/Printer.h"

#include <cstring>

namespace pravelo {

CapturePipeline::CapturePipeline(const StripServices &services)
    : m_ports(services.ports), m_backupFolder(services.backupFolder),
      m_capture(m_ports.screen, services.settleTime), m_writer(m_ports.encoder) {}

CapturePipeline::~CapturePipeline() = default;

void CapturePipeline::copyScreen(StripWindow &window, bool withWindow,
                                 const std::optional<std::string> &backupClockText) {
    m_turn.reset();
    // What does not need the pixels is done during the settle wait; a missing folder is left to the backup.
    m_capture.capture(window, withWindow, m_raw, [&] {
        if (backupClockText)
            m_writer.prepare(nextBackupPath(m_backupFolder, *backupClockText));
    });
}

void CapturePipeline::rotate(int angle) {
    m_turn.reset();
    // While the clipboard still holds the last result, turning into it would take fresh memory; the spare,
    // which the clipboard has let go of by now, is warm.
    if (m_rotated.isShared())
        std::swap(m_rotated, m_spare);
    m_turn.emplace(m_raw, m_rotated, float(angle));
}

void CapturePipeline::finishTurn() {
    if (!m_turn)
        return;
    m_turn->rows(0, m_turn->height());
    m_turn.reset();
}

const Image &CapturePipeline::rotated() {
    finishTurn();
    return m_rotated;
}

void CapturePipeline::writeBackup(const std::string &clockText) {
    const std::filesystem::path path = prepareBackupPath(m_backupFolder, clockText);
    if (!m_turn) {
        m_writer.write(m_rotated, path, ImageFormat::Jpeg);
        return;
    }
    const BandedRotation &turn = *m_turn;
    try {
        m_writer.write(m_rotated, path, ImageFormat::Jpeg,
                       [&turn](int first, int count) { turn.rows(first, count); });
    } catch (...) {
        // The turned picture is whole even when its backup failed.
        finishTurn();
        throw;
    }
    m_turn.reset();
}

void CapturePipeline::saveAs() {
    const std::optional<SaveTarget> target = m_ports.dialogs.chooseSaveFile();
    if (!target)
        return;
    const ImageFormat chosen = target->filterIndex == 1 ? ImageFormat::Png : ImageFormat::Jpeg;
    m_writer.write(rotated(), target->path, formatForFileName(target->path).value_or(chosen));
}

void CapturePipeline::print(int angle, const PageCaption &caption) {
    if (!m_ports.printer.choose())
        return;
    printPicture(m_ports.printer, rotated(), angle, caption);
}

void CapturePipeline::copyToClipboard() {
    m_ports.clipboard.setImage(rotated());
    m_ports.dialogs.information("画像をクリップボードにコピーしました");
}

void CapturePipeline::discardPrepared() {
    m_writer.discardPrepared();
}

void CapturePipeline::prepare(StripWindow &window, int angle) noexcept {
    try {
        m_ports.screen.prepare();
        const Monitor monitor = m_capture.monitorOf(window);
        // Fresh memory costs a page fault per 4 KiB at its first touch: a 4K frame is 8,000 of them.
        m_raw.reset(monitor.bounds.size());
        std::memset(m_raw.bits(), 0, m_raw.byteCount());
        m_rotated.reset(rotatedSize(m_raw.width(), m_raw.height(), angle));
        std::memset(m_rotated.bits(), 0, m_rotated.byteCount());
        m_writer.warmUp(m_rotated);
    } catch (...) {
        // Nothing lost: the press sets up what is missing.
    }
}

} // namespace pravelo
