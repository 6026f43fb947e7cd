#pragma once

// The window keeps the romanised Japanese names its users and their notes know it by:
//   gamenCap       screen capture (one press: copy, turn, output)
//   kaiten         rotation; kaitenKakdo: the rotation angle in degrees
//   insatu         printing; pmInsatu: the print-mode menu item
//   failseibu      file save (under a chosen name); failSeibuTime: the timestamped backup save
//   clipCopi       clipboard copy
//   iniKaku        write the settings file; iniYomu: read it
//   outModo        output mode (print, file save, clipboard)
//   ednow          the clock text ("now") that names backups
//   pmSyuryo       the menu item that ends the program (shuuryou: end)

#include "capture/CapturePipeline.h"

#include <QDateTime>
#include <QImage>
#include <QWidget>
#include <chrono>
#include <functional>

class QAction;
class QActionGroup;
class QLineEdit;
class QMenu;
class QTimer;

namespace pravelo {

class CaptureButton;
class Clipboard;
class Dialogs;
class ErrorHandler;
class ImageEncoder;
class Printer;
class ScreenSource;
class TForm2;

// "yyyymmdd-hhnnss", the clock text that names backups.
QString clockText(const QDateTime &time);

// What the main window needs from the system, chosen once by the program entry.
struct Form1Services {
    ScreenSource &screen;
    Dialogs &dialogs;
    Clipboard &clipboard;
    Printer &printer;
    ImageEncoder &encoder;
    ErrorHandler &errors;
    // Where the program entry decided the settings file and the backups go.
    QString settingsFile;
    QString backupFolder;
    TForm2 *about = nullptr;
    std::chrono::milliseconds captureSettleTime{500};
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// The main window: a strip with the capture button and the name line, always on top. A thin shell: a press
// is handed to CapturePipeline, the stored values to settings/.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(Form1Services services, QWidget *parent = nullptr);
    ~TForm1() override;

    // Program state.
    int kaitenKakdo() const { return m_angle; }
    OutputMode outModo() const { return m_mode; }
    // Also checks the matching menu item; a value without an item leaves the checks as they were.
    void setAngle(int angle);
    void setMode(OutputMode mode);
    const Image &Image1() const { return m_pipeline.raw(); } // the raw capture: exactly the monitor's pixels
    const Image &Image3() const { return m_pipeline.rotated(); } // the rotated result the outputs use
    CapturePipeline &pipeline() { return m_pipeline; }

    CaptureButton *btnGamPrint = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *ednow = nullptr;
    QTimer *Timer1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *pmKaiten0 = nullptr;
    QAction *pmkaiten90 = nullptr;
    QAction *pmkaiten180 = nullptr;
    QAction *pmkaiten270 = nullptr;
    QAction *N1 = nullptr;
    QAction *pmInsatu = nullptr;
    QAction *pmSave = nullptr;
    QAction *pmClip = nullptr;
    QAction *N2 = nullptr;
    QAction *pmAbout = nullptr;
    QAction *pmSyuryo = nullptr;

    const QString &settingsPath() const { return m_services.settingsFile; }

    // The capture workflow; each raises AppError on failure.
    void gamenCap(QObject *sender, bool formOn, int rotKakdo);
    void kaiten(QObject *sender, int kakdo);
    void insatu();
    void failseibu();
    void failSeibuTime();
    void clipCopi();
    void iniKaku(QObject *sender);
    void iniYomu(QObject *sender);

public Q_SLOTS:
    void btnGamPrintMouseDown(Qt::MouseButton button);
    void pmKaiten0Click();
    void pmkaiten90Click();
    void pmkaiten180Click();
    void pmkaiten270Click();
    void pmInsatuClick();
    void pmSaveClick();
    void pmClipClick();
    void pmAboutClick();
    void pmSyuryoClick();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void buildMenu();
    void applyClientSize();
    void centreOnWorkArea();
    // A strip left on a monitor that has gone, or cut off by a smaller one, comes back whole on another.
    void followMonitors();
    void keepOnMonitors();
    void mendUnscaledGeometry();

    Form1Services m_services;
    CapturePipeline m_pipeline;
    int m_angle = 0;
    OutputMode m_mode = OutputMode::Print;
    bool m_shownBefore = false;
};

} // namespace pravelo
