#pragma once

// The window keeps the romanised Japanese names its users and their notes know it by; the glossary is in
// capture/StripController.h, which does the work. Also:
//   ednow          the clock text ("now") that names backups
//   pmSyuryo       the menu item that ends the program (shuuryou: end)
//   pmSimeiNitizi  the menu item that prints the name and the time under the picture (shimei nichiji:
//                  name, date and time)

#include "capture/StripController.h"
#include "ports/StripWindow.h"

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
class ImageEncoder;
class Printer;
class ScreenSource;
class TForm2;
class WindowLocator;

// "yyyymmdd-hhnnss", the clock text that names backups.
QString clockText(const QDateTime &time);

// What the main window needs from the system, chosen once by the program entry.
struct Form1Services {
    ScreenSource &screen;
    WindowLocator &locator;
    Dialogs &dialogs;
    Clipboard &clipboard;
    Printer &printer;
    ImageEncoder &encoder;
    // Where the program entry decided the settings file and the backups go.
    QString settingsFile;
    QString backupFolder;
    TForm2 *about = nullptr;
    std::chrono::milliseconds captureSettleTime{500};
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// The main window: a strip with the capture button and the name line, always on top. A thin shell over
// StripController, which holds the program state and the press flow.
class TForm1 : public QWidget, public StripWindow {
    Q_OBJECT

public:
    explicit TForm1(Form1Services services, QWidget *parent = nullptr);
    ~TForm1() override;

    // Program state.
    int kaitenKakdo() const { return m_strip.kaitenKakdo(); }
    OutputMode outModo() const { return m_strip.outModo(); }
    // Also checks the matching menu item; a value without an item leaves the checks as they were.
    void setAngle(int angle) { m_strip.setAngle(angle); }
    void setMode(OutputMode mode) { m_strip.setMode(mode); }
    // The raw capture (exactly the monitor's pixels) and the rotated result the outputs use, over the same
    // bytes.
    QImage Image1() const;
    QImage Image3();
    CapturePipeline &pipeline() { return m_strip.pipeline(); }
    StripController &strip() { return m_strip; }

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
    QAction *N3 = nullptr;
    QAction *pmSimeiNitizi = nullptr;

    const QString &settingsPath() const { return m_services.settingsFile; }

    // The capture workflow, as StripController's; each raises AppError on failure.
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
    void pmSimeiNitiziClick();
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

    // StripWindow
    void hideStrip() override;
    void showStrip() override;
    WindowPlace place() override;
    std::string nameLine() const override;
    void setNameLine(const std::string &text) override;
    std::string clockText() const override;
    void checkAngle(int angle) override;
    void checkMode(int mode) override;
    void checkNameAndTime(bool on) override;

    Form1Services m_services;
    StripController m_strip;
};

} // namespace pravelo
