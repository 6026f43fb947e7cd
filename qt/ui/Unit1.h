#pragma once

// The window keeps the romanised Japanese names its users and their notes know it by; the glossary, and
// where each name's design lives, is in capture/StripController.h, which does the work.

#include "capture/StripController.h"
#include "ports/StripWindow.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLineEdit;
class QMenu;
class QTimer;

namespace pravelo {

class CaptureButton;
class TForm2;
class WindowLocator;

// What the main window needs, chosen once by the program entry: the core's services, and what only this
// front end asks of the system.
struct Form1Services {
    StripServices strip;
    WindowLocator &locator;
    TForm2 *about = nullptr;
    std::function<LocalTime()> now = localTimeNow;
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
    StripController &strip() { return m_strip; }
    // A later start of the program asked for the strip: restored, on top, the name line focused.
    void bringToFront();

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
    QAction *pmTeisyutu = nullptr;
    QAction *pmDousaKakunin = nullptr;

public Q_SLOTS:
    void btnGamPrintMouseDown(Qt::MouseButton button);
    void Timer1Timer();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void buildMenu();
    // The menu's items (their positions in kMenuItems) chosen.
    void menuChosen(std::size_t item);
    QAction *menuItem(std::size_t item) const;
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
    void setClockText(const std::string &text) override;
    void checkAngle(int angle) override;
    void checkMode(int mode) override;
    void checkNameAndTime(bool on) override;

    std::unique_ptr<QLineEdit> m_clock; // ednow
    Form1Services m_services;
    StripController m_strip;
};

} // namespace pravelo
