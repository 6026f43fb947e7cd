#include "capture/StripController.h"

#include "capture/ClockText.h"
#include "ports/StripWindow.h"
#include "output/PagePrinter.h"
#include "settings/Settings.h"

namespace pravelo {

StripController::StripController(StripServices services)
    : m_services(std::move(services)), m_errors(m_services.dialogs),
      m_pipeline(CaptureServices{m_services.screen, m_services.dialogs, m_services.clipboard,
                                 m_services.printer, m_services.encoder, m_services.backupFolder,
                                 m_services.settleTime}) {}

void StripController::formCreate() {
    setMode(OutputMode::Print);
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

void StripController::btnGamPrintMouseDown(MouseButton button) {
    const int angle = m_angle;
    m_errors.run([&] {
        if (button == MouseButton::Left)
            gamenCap(true, angle);
        else if (button == MouseButton::Right)
            gamenCap(false, angle);
        iniKaku();
    });
}

void StripController::prepareFirstPress() {
    m_pipeline.prepare(m_services.window, m_angle);
}

void StripController::setAngle(int angle) {
    m_angle = angle;
    m_services.window.checkAngle(angle);
}

void StripController::setMode(OutputMode mode) {
    m_mode = mode;
    m_services.window.checkMode(int(mode));
}

void StripController::setNameAndTime(bool on) {
    m_nameAndTime = on;
    m_services.window.checkNameAndTime(on);
}

void StripController::gamenCap(bool formOn, int rotKakdo) {
    // A backup file opened ahead and not used goes away however the press ends.
    struct Discard {
        CapturePipeline &pipeline;
        ~Discard() { pipeline.discardPrepared(); }
    } discard{m_pipeline};
    const OutputMode mode = m_mode;
    m_press = PressMoment{m_services.window.nameLine(), m_services.window.clockText()};
    std::optional<std::string> backupClockText;
    if (mode == OutputMode::Print)
        backupClockText = m_press->clockText;
    m_pipeline.copyScreen(m_services.window, formOn, backupClockText);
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
    m_pipeline.writeBackup(m_services.window.clockText());
}

void StripController::insatu() {
    // The layout follows the angle current when printing starts.
    m_pipeline.print(m_angle, printsNameAndTime() ? pressCaption() : PageCaption{});
}

PageCaption StripController::pressCaption() const {
    const PressMoment moment =
        m_press ? *m_press : PressMoment{m_services.window.nameLine(), m_services.window.clockText()};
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
                  StoredSettings{m_services.window.nameLine(), m_angle, int(m_mode), m_nameAndTime});
}

void StripController::iniYomu() {
    const StoredSettings stored = readSettings(m_services.settingsFile);
    m_services.window.setNameLine(stored.nameLine);
    setAngle(stored.angle);
    setMode(OutputMode(stored.mode));
    m_nameAndTime = stored.printNameAndTime;
    m_services.window.checkNameAndTime(printsNameAndTime());
}

} // namespace pravelo
