#pragma once

#include "capture/ScreenCapture.h"
#include "imaging/Image.h"
#include "imaging/URotateImage.h"
#include "output/ImageFileWriter.h"
#include "ports/Ports.h"
#include "ports/Printer.h"
#include "settings/OutputMode.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace pravelo {

class StripWindow;

// What the core needs from the program entry, filled once and handed through: the system's ports and where
// the program entry decided the settings file and the backups go.
struct StripServices {
    Ports ports;
    std::filesystem::path settingsFile;
    std::filesystem::path backupFolder; // where the backups themselves go
    std::chrono::milliseconds settleTime = kSettleTime;
    // How long a hand-in press waits for the folder before it keeps the picture waiting and says so.
    std::chrono::milliseconds handInWait{3000};
};

// The pictures of a press and what is done with them: copy the strip's monitor, turn it, send it on. Owns the
// raw capture and the rotated result, which the next press replaces. Every step raises AppError on failure.
class CapturePipeline {
public:
    explicit CapturePipeline(const StripServices &services);
    ~CapturePipeline();

    // Copies the strip's monitor into raw(). With `backupClockText` (print mode) the backup's file is opened
    // during the settle wait, under the name the backup will get: the clock cannot tick before it is named.
    void copyScreen(StripWindow &window, bool withWindow,
                    const std::optional<std::string> &backupClockText = {});
    // raw() into rotated(). The rows are turned when first needed: the backup turns each band just before it
    // encodes it, while it is in the cache, on both cores.
    void rotate(int angle);
    // The timestamped backup in the backup folder, never replacing an earlier one.
    void writeBackup(const std::string &clockText);
    // The save dialog, then the file in the format its name or filter gives; nothing when cancelled.
    void saveAs();
    // The print dialog, then one page laid out for `angle`, with the caption under the picture when it has
    // one; nothing when cancelled.
    void print(int angle, const PageCaption &caption = {});
    void copyToClipboard();
    // Removes a backup file opened ahead that no backup used.
    void discardPrepared();

    // Sets up what the first press would otherwise set up itself, once the strip is on screen: the screen
    // source's buffers, the encoder's worker and code, and the pictures' memory at the size a press of
    // `angle` on the strip's monitor gives. Never raises: the press meets any failure again.
    void prepare(StripWindow &window, int angle) noexcept;

    const Image &raw() const { return m_raw; }
    // Whole: rows not turned yet are turned first.
    const Image &rotated();

private:
    void finishTurn();

    Ports m_ports;
    std::filesystem::path m_backupFolder;
    ScreenCapture m_capture;
    ImageFileWriter m_writer;
    Image m_raw;
    Image m_rotated;
    Image m_spare; // the result before, held by the clipboard until the next copy there
    std::optional<BandedRotation> m_turn; // rows of m_rotated still to be turned
};

} // namespace pravelo
