#include "capture/StripController.h"

#include "capture/ClockText.h"
#include "output/PagePrinter.h"
#include "ports/StripWindow.h"
#include "settings/Settings.h"

#include <utility>

namespace pravelo {

StripController::StripController(StripWindow &window, StripServices services, std::function<LocalTime()> now)
    : m_window(window), m_services(std::move(services)), m_now(std::move(now)),
      m_errors(m_services.ports.dialogs), m_pipeline(m_services) {}

void StripController::formCreate() {
    setMode(OutputMode::Print);
    clockTick();
}

void StripController::clockTick() {
    m_window.setClockText(clockText(m_now()));
}

bool StripController::formShow() {
    if (m_shownBefore)
        return false;
    m_shownBefore = true;
    m_errors.run([this] { iniYomu(); });
    return true;
}

bool StripController::formCloseQuery() {
    return m_errors.run([this] { iniKaku(); });
}

bool StripController::requestClose() {
    if (m_pressing) {
        m_closeAsked = true;
        return false;
    }
    if (!std::exchange(m_closeWritten, false))
        formCloseQuery();
    return true;
}

bool StripController::btnGamPrintMouseDown(MouseButton button) {
    const int angle = m_angle;
    bool wrote = false;
    m_pressing = true;
    m_errors.run([&] {
        if (button == MouseButton::Left)
            gamenCap(true, angle);
        else if (button == MouseButton::Right)
            gamenCap(false, angle);
        // Written or failed and shown: either way the close that waited for it need not write again.
        wrote = true;
        iniKaku();
    });
    m_pressing = false;
    if (!std::exchange(m_closeAsked, false))
        return false;
    m_closeWritten = wrote;
    return true;
}

MenuAction StripController::menuChosen(std::size_t item) {
    const MenuItemDesign &design = kMenuItems.at(item);
    switch (design.action) {
    case MenuAction::Angle:
        setAngle(design.value);
        break;
    case MenuAction::Mode:
        setMode(OutputMode(design.value));
        break;
    case MenuAction::NameAndTime:
        setNameAndTime(!printsNameAndTime());
        break;
    case MenuAction::Separator:
    case MenuAction::About:
    case MenuAction::Close:
        break;
    }
    return design.action;
}

void StripController::prepareFirstPress() {
    m_pipeline.prepare(m_window, m_angle);
}

void StripController::setAngle(int angle) {
    m_angle = angle;
    m_window.checkAngle(angle);
}

void StripController::setMode(OutputMode mode) {
    m_mode = mode;
    m_window.checkMode(int(mode));
}

void StripController::setNameAndTime(bool on) {
    m_nameAndTime = on;
    m_window.checkNameAndTime(on);
}

void StripController::gamenCap(bool formOn, int rotKakdo) {
    // A backup file opened ahead and not used goes away however the press ends.
    struct Discard {
        CapturePipeline &pipeline;
        ~Discard() { pipeline.discardPrepared(); }
    } discard{m_pipeline};
    const OutputMode mode = m_mode;
    m_press = PressMoment{m_window.nameLine(), m_window.clockText()};
    std::optional<std::string> backupClockText;
    if (mode == OutputMode::Print)
        backupClockText = m_press->clockText;
    m_pipeline.copyScreen(m_window, formOn, backupClockText);
    kaiten(rotKakdo);
    switch (mode) {
    case OutputMode::Print:
        failSeibuTime();
        insatu();
        break;
    case OutputMode::FileSave:
        failseibu();
        break;
    case OutputMode::Clipboard:
        clipCopi();
        break;
    }
}

void StripController::kaiten(int kakdo) {
    m_pipeline.rotate(kakdo);
}

void StripController::failSeibuTime() {
    m_pipeline.writeBackup(m_window.clockText());
}

void StripController::insatu() {
    // The layout follows the angle current when printing starts.
    m_pipeline.print(m_angle, printsNameAndTime() ? pressCaption() : PageCaption{});
}

PageCaption StripController::pressCaption() const {
    const PressMoment moment = m_press ? *m_press : PressMoment{m_window.nameLine(), m_window.clockText()};
    // The clock text names the backup too, so page and backup tell the same minute; only a press before the
    // clock's first tick takes the time afresh.
    const LocalTime time = clockTextTime(moment.clockText).value_or(localTimeNow());
    return pageCaption(moment.nameLine, printedTime(time));
}

void StripController::failseibu() {
    m_pipeline.saveAs();
}

void StripController::clipCopi() {
    m_pipeline.copyToClipboard();
}

void StripController::iniKaku() {
    writeSettings(m_services.settingsFile,
                  StoredSettings{m_window.nameLine(), m_angle, int(m_mode), m_nameAndTime});
}

void StripController::iniYomu() {
    const StoredSettings stored = readSettings(m_services.settingsFile);
    m_window.setNameLine(stored.nameLine);
    setAngle(stored.angle);
    setMode(OutputMode(stored.mode));
    m_nameAndTime = stored.printNameAndTime;
    m_window.checkNameAndTime(printsNameAndTime());
}

} // namespace pravelo
