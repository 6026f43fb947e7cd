#include "qt/ui/Unit1.h"

#include "qt/platform/ProgramFacts.h"
#include "qt/ui/CheckWindow.h"

#include "capture/StripDesign.h"
#include "qt/platform/QtGeometry.h"
#include "qt/platform/WindowLocator.h"
#include "qt/ui/CaptureButton.h"
#include "qt/ui/StripPlacement.h"
#include "qt/ui/Unit2.h"
#include "settings/Settings.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <array>
#include <map>
#include <memory>

namespace pravelo {

namespace {
const QSize kClientSize = toQSize(kStrip.client);

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QFont designFont(int pixelHeight) {
    QFont font(text(kStrip.fontFace));
    font.setPixelSize(pixelHeight);
    return font;
}

// The members that carry the menu items' published names, in the order of kMenuItems.
constexpr std::array<QAction * TForm1::*, kMenuItems.size()> kItemMembers = {
    &TForm1::pmKaiten0,     &TForm1::pmkaiten90, &TForm1::pmkaiten180,
    &TForm1::pmkaiten270,   &TForm1::N1,         &TForm1::pmInsatu,
    &TForm1::pmSave,        &TForm1::pmClip,     &TForm1::N2,
    &TForm1::pmAbout,       &TForm1::pmSyuryo,   &TForm1::N3,
    &TForm1::pmSimeiNitizi, &TForm1::pmTeisyutu, &TForm1::pmDousaKakunin};
} // namespace

TForm1::TForm1(Form1Services services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_services(std::move(services)), m_strip(*this, m_services.strip, m_services.now) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(text(kStrip.designedCaption));
    setFont(designFont(kStrip.fontHeight));
    // White as designed where the desktop's text fields are white; a dark or high-contrast palette has its
    // own.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    resize(toQSize(kStrip.designedClient));

    btnGamPrint = new CaptureButton(text(kStrip.button.text), this);
    btnGamPrint->setObjectName(text(kStrip.button.name));
    btnGamPrint->setGeometry(toQRect(kStrip.button.place));
    btnGamPrint->setFont(designFont(kStrip.button.fontHeight));
    // Also the button's accessible description.
    btnGamPrint->setToolTip(text(kStrip.buttonHint));
    connect(btnGamPrint, &CaptureButton::mouseDown, this, &TForm1::btnGamPrintMouseDown);

    Edit1 = new QLineEdit(text(kDefaultNameLine), this);
    Edit1->setObjectName(text(kStrip.nameLine.name));
    Edit1->setGeometry(toQRect(kStrip.nameLine.place));
    Edit1->setFont(designFont(kStrip.nameLine.fontHeight));
    Edit1->setAccessibleName(text(kStrip.nameLineName));
    setTabOrder(btnGamPrint, Edit1);

    // Never seen and never shown: outside the strip's window, so that neither the Tab key nor a screen reader
    // finds it; it only holds the clock text that names backups.
    m_clock = std::make_unique<QLineEdit>(text(kStrip.clock.text));
    ednow = m_clock.get();
    ednow->setObjectName(text(kStrip.clock.name));
    ednow->setGeometry(toQRect(kStrip.clock.place));
    ednow->setFocusPolicy(Qt::NoFocus);

    // Qt turns the menu key into a context menu, but not Shift+F10.
    btnGamPrint->installEventFilter(this);
    Edit1->installEventFilter(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kStrip.clockInterval);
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
    std::map<int, QActionGroup *> radioGroups;
    for (std::size_t i = 0; i < kMenuItems.size(); ++i) {
        const MenuItemDesign &design = kMenuItems[i];
        QAction *action = design.action == MenuAction::Separator
                              ? PopupMenu1->addSeparator()
                              : PopupMenu1->addAction(text(design.caption));
        action->setObjectName(text(design.name));
        action->setCheckable(design.radio || design.checkable);
        if (design.radio) {
            QActionGroup *&group = radioGroups[design.group];
            if (!group)
                group = new QActionGroup(this);
            group->addAction(action);
        }
        if (design.action != MenuAction::Separator)
            connect(action, &QAction::triggered, this, [this, i] { menuChosen(i); });
        this->*kItemMembers[i] = action;
    }

    // The name line fills most of the strip: its own menu offers the strip's commands too.
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Edit1, &QLineEdit::customContextMenuRequested, this, [this](const QPoint &pos) {
        std::unique_ptr<QMenu> menu(Edit1->createStandardContextMenu());
        menu->addSeparator();
        menu->addActions(PopupMenu1->actions());
        menu->exec(Edit1->mapToGlobal(pos));
    });
}

QAction *TForm1::menuItem(std::size_t item) const {
    return this->*kItemMembers[item];
}

void TForm1::menuChosen(std::size_t item) {
    switch (m_strip.menuChosen(item)) {
    case MenuAction::About:
        if (m_services.about)
            m_services.about->showAbout();
        break;
    case MenuAction::Close:
        close();
        break;
    case MenuAction::SelfCheck: {
        // Not modal: the strip stays usable, and a second report gets a window of its own.
        auto *window =
            new CheckWindow(QString::fromStdString(m_strip.selfCheck(programFacts()).text()), this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        break;
    }
    default:
        break;
    }
}

void TForm1::FormCreate() {
    setWindowTitle(text(kStrip.caption));
    m_strip.formCreate();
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
    // A close asked for while a dialog of a press is open waits for the press.
    if (!m_strip.requestClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_services.about)
        m_services.about->hide();
}

void TForm1::contextMenuEvent(QContextMenuEvent *event) {
    PopupMenu1->exec(event->globalPos());
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            // As the menu key does it: a keyboard's context menu at the control (the middle of a button, the
            // caret of a line).
            auto *control = static_cast<QWidget *>(watched);
            const QPoint at = control->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, control->mapToGlobal(at),
                                   key->modifiers());
            QCoreApplication::sendEvent(control, &menu);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::btnGamPrintMouseDown(Qt::MouseButton button) {
    if (m_strip.btnGamPrintMouseDown(button == Qt::LeftButton    ? MouseButton::Left
                                     : button == Qt::RightButton ? MouseButton::Right
                                                                 : MouseButton::Other))
        close();
}

void TForm1::hideStrip() {
    hide();
}

void TForm1::bringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    Edit1->setFocus(Qt::OtherFocusReason);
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

void TForm1::setClockText(const std::string &clock) {
    ednow->setText(QString::fromStdString(clock));
}

void TForm1::checkAngle(int angle) {
    // No item: the checks stay as they were.
    if (const std::optional<std::size_t> item = menuItemFor(MenuAction::Angle, angle))
        menuItem(*item)->setChecked(true);
}

void TForm1::checkMode(int mode) {
    if (const std::optional<std::size_t> item = menuItemFor(MenuAction::Mode, mode))
        menuItem(*item)->setChecked(true);
}

void TForm1::checkNameAndTime(bool on) {
    pmSimeiNitizi->setChecked(on);
}

void TForm1::Timer1Timer() {
    m_strip.clockTick();
}

} // namespace pravelo
