#include "qt/ui/Unit1.h"

#include "capture/ClockText.h"
#include "capture/HelpText.h"
#include "base/AppError.h"
#include "base/Text.h"
#include "qt/platform/QtImage.h"
#include "qt/platform/WindowLocator.h"
#include "qt/ui/CaptureButton.h"
#include "qt/ui/StripPlacement.h"
#include "qt/ui/Unit2.h"
#include "settings/Settings.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTimer>

namespace pravelo {

namespace {
const QString kCaptureHint =
    QStringLiteral("左クリック:フォーム含めてキャプチャー、右クリック:フォーム隠してキャプチャー");
constexpr QSize kClientSize(500, 40);

QFont tahoma(int pixelHeight) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelHeight);
    return font;
}
} // namespace

QString clockText(const QDateTime &time) {
    const QDate date = time.date();
    const QTime clock = time.time();
    return QString::fromStdString(pravelo::clockText(
        LocalTime{date.year(), date.month(), date.day(), clock.hour(), clock.minute(), clock.second()}));
}

TForm1::TForm1(Form1Services services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_services(std::move(services)),
      m_strip(StripServices{
          *this, m_services.screen, m_services.dialogs, m_services.clipboard, m_services.printer,
          m_services.encoder, pathFromUtf8(m_services.settingsFile.toStdString()),
          pathFromUtf8(m_services.backupFolder.toStdString()), m_services.captureSettleTime}) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pravelo"));
    setFont(tahoma(11));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    resize(816, 583);

    btnGamPrint = new CaptureButton(QStringLiteral("画面印刷"), this);
    btnGamPrint->setObjectName(QStringLiteral("btnGamPrint"));
    btnGamPrint->setGeometry(0, 2, 73, 25);
    btnGamPrint->setFont(tahoma(13));
    btnGamPrint->setToolTip(kCaptureHint);
    // A right press captures; it must not also open a menu.
    btnGamPrint->setContextMenuPolicy(Qt::PreventContextMenu);
    connect(btnGamPrint, &CaptureButton::mouseDown, this, &TForm1::btnGamPrintMouseDown);

    Edit1 = new QLineEdit(QString::fromStdString(std::string(kDefaultNameLine)), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(75, 2, 420, 32);
    Edit1->setFont(tahoma(20));

    ednow = new QLineEdit(QStringLiteral("ednow"), this);
    ednow->setObjectName(QStringLiteral("ednow"));
    ednow->setGeometry(568, 8, 121, 21);
    setTabOrder(btnGamPrint, Edit1);
    setTabOrder(Edit1, ednow);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    buildMenu();
    FormCreate();
    followMonitors();
}

TForm1::~TForm1() = default;

void TForm1::buildMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](QAction *&action, const char *name, const QString &caption,
                       void (TForm1::*onClick)()) {
        action = PopupMenu1->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        if (onClick)
            connect(action, &QAction::triggered, this, onClick);
    };
    auto radioGroup = [this](std::initializer_list<QAction *> actions) {
        auto *group = new QActionGroup(this);
        group->setExclusive(true);
        for (QAction *action : actions) {
            action->setCheckable(true);
            group->addAction(action);
        }
    };

    item(pmKaiten0, "pmKaiten0", QStringLiteral("回転角[0度]"), &TForm1::pmKaiten0Click);
    item(pmkaiten90, "pmkaiten90", QStringLiteral("回転角[90度]"), &TForm1::pmkaiten90Click);
    item(pmkaiten180, "pmkaiten180", QStringLiteral("回転角[180度]"), &TForm1::pmkaiten180Click);
    item(pmkaiten270, "pmkaiten270", QStringLiteral("回転角[270度]"), &TForm1::pmkaiten270Click);
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    item(pmInsatu, "pmInsatu", QStringLiteral("印刷モード(&P)"), &TForm1::pmInsatuClick);
    item(pmSave, "pmSave", QStringLiteral("ファイル保存モード(&F)"), &TForm1::pmSaveClick);
    item(pmClip, "pmClip", QStringLiteral("クリップボードコピーモード(&C)"), &TForm1::pmClipClick);
    N2 = PopupMenu1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    item(pmAbout, "pmAbout", QStringLiteral("About"), &TForm1::pmAboutClick);
    item(pmSyuryo, "pmSyuryo", QStringLiteral("Praveloを閉じる(&X)"), &TForm1::pmSyuryoClick);
    N3 = PopupMenu1->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    item(pmSimeiNitizi, "pmSimeiNitizi", QStringLiteral("用紙に氏名と日時を印字"),
         &TForm1::pmSimeiNitiziClick);
    pmSimeiNitizi->setCheckable(true);
    radioGroup({pmKaiten0, pmkaiten90, pmkaiten180, pmkaiten270});
    radioGroup({pmInsatu, pmSave, pmClip});

    // The name line fills most of the strip: its own menu offers the strip's commands too.
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Edit1, &QLineEdit::customContextMenuRequested, this, [this](const QPoint &pos) {
        std::unique_ptr<QMenu> menu(Edit1->createStandardContextMenu());
        menu->addSeparator();
        menu->addActions(PopupMenu1->actions());
        menu->exec(Edit1->mapToGlobal(pos));
    });
}

void TForm1::FormCreate() {
    setWindowTitle(QString::fromUtf8(kVersionLine.data(), qsizetype(kVersionLine.size())));
    m_strip.formCreate();
    // Set at once, so that no backup is ever named after the placeholder.
    Timer1Timer();
}

void TForm1::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm1::FormShow() {
    const bool first = m_strip.formShow();
    applyClientSize();
    if (first) {
        centreOnWorkArea();
        // Once the strip is on screen and its events are done, so start-up does not wait for it.
        QTimer::singleShot(0, this, [this] { m_strip.prepareFirstPress(); });
    }
}

void TForm1::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The size is fixed: any other size comes from the system, and is looked at once its events are done.
    if (size() != kClientSize)
        QTimer::singleShot(0, this, &TForm1::mendUnscaledGeometry);
}

void TForm1::mendUnscaledGeometry() {
    const QScreen *where = screen();
    if (!where || size() == kClientSize)
        return;
    if (const std::optional<QRect> mended =
            unscaledGeometryMended(geometry(), kClientSize, where->geometry(), devicePixelRatioF()))
        setGeometry(*mended);
}

void TForm1::applyClientSize() {
    setFixedSize(kClientSize);
}

void TForm1::centreOnWorkArea() {
    const QScreen *where = screen();
    if (!where)
        return;
    const QRect area = where->availableGeometry();
    const QSize frame = frameGeometry().size();
    move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

void TForm1::followMonitors() {
    // Queued: Qt reports a change before its list of screens and their geometry have all settled.
    const auto recheck = [this] { QTimer::singleShot(0, this, &TForm1::keepOnMonitors); };
    // Whole monitors only: the window manager's work area changes for reasons of its own.
    const auto watch = [this, recheck](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, recheck);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [watch, recheck](QScreen *screen) {
        watch(screen);
        recheck();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, recheck);
}

void TForm1::keepOnMonitors() {
    if (!isVisible())
        return;
    std::vector<QRect> monitors;
    for (const QScreen *screen : QGuiApplication::screens())
        monitors.push_back(screen->geometry());
    const QRect frame = frameGeometry();
    const QPoint place = keptOnMonitors(frame, monitors);
    if (place != frame.topLeft())
        move(place);
}

void TForm1::closeEvent(QCloseEvent *event) {
    FormCloseQuery();
    // Closing goes ahead even when the settings could not be written: the strip has no other way out.
    event->accept();
    if (m_services.about)
        m_services.about->hide();
}

bool TForm1::FormCloseQuery() {
    return m_strip.formCloseQuery();
}

void TForm1::contextMenuEvent(QContextMenuEvent *event) {
    PopupMenu1->exec(event->globalPos());
}

void TForm1::btnGamPrintMouseDown(Qt::MouseButton button) {
    m_strip.btnGamPrintMouseDown(button == Qt::LeftButton    ? MouseButton::Left
                                 : button == Qt::RightButton ? MouseButton::Right
                                                             : MouseButton::Other);
}

void TForm1::gamenCap(QObject *, bool formOn, int rotKakdo) {
    m_strip.gamenCap(formOn, rotKakdo);
}

void TForm1::kaiten(QObject *, int kakdo) {
    m_strip.kaiten(kakdo);
}

void TForm1::failSeibuTime() {
    m_strip.failSeibuTime();
}

void TForm1::failseibu() {
    m_strip.failseibu();
}

void TForm1::insatu() {
    m_strip.insatu();
}

void TForm1::clipCopi() {
    m_strip.clipCopi();
}

void TForm1::iniKaku(QObject *) {
    m_strip.iniKaku();
}

void TForm1::iniYomu(QObject *) {
    m_strip.iniYomu();
}

QImage TForm1::Image1() const {
    return toQImage(m_strip.raw());
}

QImage TForm1::Image3() {
    return toQImage(m_strip.rotated());
}

void TForm1::hideStrip() {
    hide();
}

void TForm1::showStrip() {
    show();
}

WindowPlace TForm1::place() {
    return m_services.locator.place(*this);
}

std::string TForm1::nameLine() const {
    return Edit1->text().toStdString();
}

void TForm1::setNameLine(const std::string &text) {
    Edit1->setText(QString::fromStdString(text));
}

std::string TForm1::clockText() const {
    return ednow->text().toStdString();
}

void TForm1::checkAngle(int angle) {
    switch (angle) {
    case 0:
        pmKaiten0->setChecked(true);
        break;
    case 90:
        pmkaiten90->setChecked(true);
        break;
    case 180:
        pmkaiten180->setChecked(true);
        break;
    case 270:
        pmkaiten270->setChecked(true);
        break;
    default:
        break; // no item: the checks stay as they were
    }
}

void TForm1::checkMode(int mode) {
    switch (OutputMode(mode)) {
    case OutputMode::Print:
        pmInsatu->setChecked(true);
        break;
    case OutputMode::FileSave:
        pmSave->setChecked(true);
        break;
    case OutputMode::Clipboard:
        pmClip->setChecked(true);
        break;
    default:
        break;
    }
}

void TForm1::checkNameAndTime(bool on) {
    pmSimeiNitizi->setChecked(on);
}

void TForm1::pmKaiten0Click() {
    setAngle(0);
}
void TForm1::pmkaiten90Click() {
    setAngle(90);
}
void TForm1::pmkaiten180Click() {
    setAngle(180);
}
void TForm1::pmkaiten270Click() {
    setAngle(270);
}
void TForm1::pmInsatuClick() {
    setMode(OutputMode::Print);
}
void TForm1::pmSaveClick() {
    setMode(OutputMode::FileSave);
}
void TForm1::pmClipClick() {
    setMode(OutputMode::Clipboard);
}

void TForm1::pmAboutClick() {
    if (m_services.about)
        m_services.about->showAbout();
}

void TForm1::pmSyuryoClick() {
    close();
}

void TForm1::pmSimeiNitiziClick() {
    // The item has checked or cleared itself by now.
    m_strip.setNameAndTime(pmSimeiNitizi->isChecked());
}

void TForm1::Timer1Timer() {
    ednow->setText(pravelo::clockText(m_services.now()));
}

} // namespace pravelo
