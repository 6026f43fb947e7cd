#pragma once

#include "capture/ScreenCapture.h"
#include "imaging/Image.h"
#include "output/ImageFileWriter.h"

#include <QString>
#include <chrono>

class QWidget;

namespace pravelo {

class Clipboard;
class Dialogs;
class ImageEncoder;
class Printer;
class ScreenSource;

// Where a press sends its picture. Stored as a plain integer: a value without a name gives no output.
enum class OutputMode : int { Print = 1, FileSave = 2, Clipboard = 3 };

struct CaptureServices {
    ScreenSource &screen;
    Dialogs &dialogs;
    Clipboard &clipboard;
    Printer &printer;
    ImageEncoder &encoder; // made by the front end for the system (makeSystemImageEncoder)
    QString backupFolder;  // where the backups themselves go
    std::chrono::milliseconds settleTime{500};
};

// One press from the screen copy to the output: copy the window's monitor, turn it, send it by mode. Owns the
// raw capture and the rotated result, which the next press replaces. Every step raises AppError on failure
// and a failure ends the press: a failed backup means no print.
class CapturePipeline {
public:
    explicit CapturePipeline(CaptureServices services);

    // `printAngle` lays out the page: the angle current when printing starts.
    void press(QWidget &window, bool withWindow, int angle, OutputMode mode, int printAngle,
               const QString &clockText);

    void copyScreen(QWidget &window, bool withWindow); // into raw()
    void rotate(int angle);                            // raw() into rotated()
    // rotate() and writeBackup() together: each band of the turned picture is encoded while still in the
    // cache, on both cores. The turned picture is whole afterwards even when the backup failed.
    void rotateAndBackup(int angle, const QString &clockText);
    void output(QWidget *parent, OutputMode mode, int printAngle, const QString &clockText);
    void writeBackup(const QString &clockText);
    void saveAs(QWidget *parent);
    void print(QWidget *parent, int angle);
    void copyToClipboard(QWidget *parent);

    const Image &raw() const { return m_raw; }
    const Image &rotated() const { return m_rotated; }
    // Pictures are kept until the next press; a test or a long idle may let them go.
    void clear();

private:
    // Lets the spare take the result's place while the clipboard still holds the last result.
    void freeResult();

    CaptureServices m_services;
    ScreenCapture m_capture;
    ImageFileWriter m_writer;
    Image m_raw;
    Image m_rotated;
    Image m_spare; // the result before, held by the clipboard until the next copy there
};

} // namespace pravelo
