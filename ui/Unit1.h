#pragma once

#include "capture/ScreenCapture.h"
#include "output/ImageFileWriter.h"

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
class ScreenSource;
class TForm2;

// "yyyymmdd-hhnnss", the clock text that names backups.
QString clockText(const QDateTime &time);

// What the main window needs from the system, chosen once by the program entry.
struct Form1Services {
    ScreenSource &screen;
    Dialogs &dialogs;
    Clipboard &clipboard;
    ErrorHandler &errors;
    QString executableFolder; // with a trailing separator
    TForm2 *about = nullptr;
    std::chrono::milliseconds captureSettleTime{500};
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // Where the program entry decided settings and backups go; empty: next to the executable.
    QString settingsFile;
    QString backupFolder;
};

// The main window: a strip with the capture button and the name line, always on top.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(Form1Services services, QWidget *parent = nullptr);
    ~TForm1() override;

    // Program state.
    int kaitenKakdo = 0;
    int outModo = 1;
    QImage Image1; // the raw capture: exactly the monitor's pixels
    QImage Image3; // the rotated result, the only picture the outputs use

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

    QString settingsPath() const;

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
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void buildMenu();
    void setAngle(int angle);
    void setMode(int mode);
    void applyClientSize();
    void centreOnWorkArea();

    Form1Services m_services;
    ScreenCapture m_capture;
    ImageFileWriter m_writer;
    bool m_shownBefore = false;
};

} // namespace pravelo
