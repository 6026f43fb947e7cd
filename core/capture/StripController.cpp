/*
 * Carries a press from the button to its output and keeps the state around it: angle, mode,
 * caption switch and hand-in folder. A press records the name line and clock text, has the
 * pipeline copy and turn the screen, then prints, saves, hands in or copies by mode. Handing in
 * keeps the picture in a box first, then a courier takes it to the folder while the press waits
 * for a limited time. Exceptions from the steps end up in the one error handler. The settings are
 * read at the first display; a write before that would store the starting angle and mode.
 */
#include "capture/StripController.h"

#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "base/Leftovers.h"
#include "base/Text.h"
#include "capture/ClockText.h"
#include "capture/MonitorChoice.h"
#include "output/HandInName.h"
#include "output/PagePrinter.h"
#include "ports/Dialogs.h"
#include "ports/StripWindow.h"
#include "settings/ProgramPlaces.h"
#include "settings/Settings.h"

#include <algorithm>
#include <future>
#include <thread>
#include <utility>

namespace pravelo {

// The services are moved into the member first, so the later members are built from m_services and
// not from the emptied parameter. This relies on m_services being declared before them in the
// class.
StripController::StripController(StripWindow &window, StripServices services, std::function<LocalTime()> now)
    : m_window(window), m_services(std::move(services)), m_now(std::move(now)),
      m_errors(m_services.ports.dialogs), m_pipeline(m_services),
      m_handInBox(pravelo::handInOutbox(m_services.backupFolder)) {}

void StripController::formCreate() {
    setMode(OutputMode::Print);
    clockTick();
}

void StripController::clockTick() {
    m_window.setClockText(clockText(m_now()));
    showHandInOutcome();
}

bool StripController::formShow() {
    if (m_shownBefore)
        return false;
    // Set before the work below, so a failed settings read is shown once and not tried again at
    // the next display. The first display still returns true then.
    m_shownBefore = true;
    // What a program ended mid-write left; a writer still running elsewhere is younger than that.
    removeLeftovers(m_services.settingsFile.parent_path(), utf8FromPath(m_services.settingsFile.filename()));
    removeLeftovers(m_services.backupFolder);
    removeLeftovers(m_handInBox.folder());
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
    // The exchange uses the flag up: it spares one write only, and a further close request would
    // write again.
    if (!std::exchange(m_closeWritten, false))
        formCloseQuery();
    return true;
}

bool StripController::btnGamPrintMouseDown(MouseButton button) {
    // Taken at the click, so the picture is turned by this angle even if the menu changes m_angle
    // during the press.
    const int angle = m_angle;
    bool wrote = false;
    m_pressing = true;
    // An exception from gamenCap skips the rest of the block: this press writes no settings and
    // wrote stays false, so a waiting close writes them in requestClose.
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
    // at() throws std::out_of_range for a position outside the table, so item must be an index
    // into kMenuItems.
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
    case MenuAction::HandInFolder:
        chooseHandInFolder();
        break;
    case MenuAction::Separator:
    case MenuAction::About:
    case MenuAction::Close:
    case MenuAction::SelfCheck:
        break;
    }
    return design.action;
}

CheckReport StripController::selfCheck(const SystemFacts &facts, std::shared_ptr<FileProbe> files) {
    std::optional<std::size_t> stripMonitor;
    try {
        const std::vector<Monitor> monitors = m_services.ports.screen.monitors();
        const WindowPlace place = m_window.place();
        // The window's own monitor index counts only when it lies inside the list just read.
        // Otherwise the frame is compared with the bounds, which keep the order of the list, so
        // the chosen position fits the same list. With neither, stripMonitor stays empty.
        if (place.monitor && *place.monitor < monitors.size()) {
            stripMonitor = place.monitor;
        } else if (place.frame) {
            std::vector<Rect> bounds;
            for (const Monitor &monitor : monitors)
                bounds.push_back(monitor.bounds);
            stripMonitor = chooseMonitor(bounds, *place.frame);
        }
    } catch (const AppError &) {
        // The check's own line about the screens says why.
    }
    CheckServices services{m_services.ports.screen, m_services.ports.printer, std::move(files)};
    return runSelfCheck({m_services.settingsFile, m_services.backupFolder, pathFromUtf8(handInFolder())},
                        facts, services, stripMonitor);
}

void StripController::prepareFirstPress() {
    m_pipeline.prepare(m_window, m_angle);
    // Nothing starts without a folder or with an empty box. The pending flag is set only together
    // with a start, so showHandInOutcome has a run to wait for.
    if (!handInFolder().empty() && !m_handInBox.waiting().empty()) {
        m_courier.start(pathFromUtf8(handInFolder()));
        m_startOutcomePending = true;
    }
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

// An empty string is still a choice: the optional then holds a value, while none means never
// chosen. handInFolder() returns empty for both.
void StripController::setHandInFolder(const std::string &folder) {
    m_handInFolder = folder;
}

void StripController::chooseHandInFolder() {
    // No value leaves the current folder as it is. An empty path is a value and clears the folder,
    // after which a file-save press goes to saveAs.
    if (const std::optional<std::filesystem::path> chosen =
            m_services.ports.dialogs.chooseHandInFolder(pathFromUtf8(handInFolder())))
        setHandInFolder(chosen->empty() ? std::string() : nativeUtf8(*chosen));
}

namespace {

std::string keptWaiting(const std::filesystem::path &kept) {
    return "画像は " + nativeUtf8(kept) +
           " に保存しました。フォルダに書き込めるようになると、自動で提出します。";
}

} // namespace

// Every halt other than Box and Busy gets the folder sentence, None included, which is why
// showHandInOutcome rules None out before calling.
std::string StripController::haltText(const DeliveryReport &report) const {
    if (report.halt == DeliveryHalt::Box)
        return "未提出フォルダ " + nativeUtf8(m_handInBox.folder()) + " に書き込めません。" + report.reason;
    if (report.halt == DeliveryHalt::Busy)
        return "ほかの Pravelo が " + nativeUtf8(m_handInBox.folder()) + " の画像を提出している途中です。";
    return "提出先フォルダ " + nativeUtf8(pathFromUtf8(handInFolder())) + " に書き込めません。" +
           report.reason;
}

void StripController::tellStuck(std::vector<StuckPicture> stuck) {
    if (stuck.empty())
        return;
    std::string text = "次の画像は、画像そのものの理由で提出できません。";
    for (const StuckPicture &picture : stuck)
        text += "\n" + utf8FromPath(picture.kept.filename()) + ": " + picture.reason;
    text +=
        "\n画像は " + nativeUtf8(m_handInBox.folder()) + " に残してあります。ほかの画像は提出を続けます。";
    m_errors.show(text);
}

void StripController::showHandInOutcome() {
    // A wait of zero only polls, so the clock tick is not held up while the courier works. The
    // flag stays set and the next tick looks again.
    if (!m_startOutcomePending || !m_courier.waitIdle(std::chrono::milliseconds(0)))
        return;
    m_startOutcomePending = false;
    const std::optional<DeliveryReport> report = m_courier.lastReport();
    if (!report)
        return;
    // Pictures held back by the folder; the stuck ones are told of apart, without blaming it.
    const std::size_t held = report->waiting - std::min(report->waiting, report->stuck.size());
    // With 3 waiting and 1 stuck, held is 2. With 1 waiting and 2 stuck, the min makes it 1 - 1 =
    // 0, where a plain unsigned subtraction would wrap to a huge count.
    if (held > 0 && report->halt != DeliveryHalt::None)
        m_errors.show("未提出の画像が " + std::to_string(held) + " 枚あります。" + haltText(*report) +
                      "\n画像は " + nativeUtf8(m_handInBox.folder()) +
                      " に保存してあります。フォルダに書き込めるようになると、自動で提出します。");
    tellStuck(m_courier.untoldStuck());
}

void StripController::handIn() {
    // The press says how it went; what was started at start needs no word of its own any more.
    m_startOutcomePending = false;
    const std::filesystem::path folder = pathFromUtf8(handInFolder());
    // m_press is set by gamenCap. When handIn is called with no press before it, the strip's
    // present texts serve instead.
    const PressMoment moment = m_press ? *m_press : PressMoment{m_window.nameLine(), m_window.clockText()};
    // Before the clock's first tick the time is taken afresh.
    const std::string clock = clockTextTime(moment.clockText) ? moment.clockText : clockText(localTimeNow());
    const ImageFormat format = m_handInJpeg ? ImageFormat::Jpeg : ImageFormat::Png;
    const std::string extension = m_handInJpeg ? ".jpg" : ".png";
    std::vector<std::uint8_t> bytes;
    m_services.ports.encoder.encode(m_pipeline.rotated(), format, bytes);
    // Everything is captured by copy, because handInDirectly passes this function to a thread that
    // can outlive the call.
    const std::function<std::string(int)> nameFor = [nameLine = moment.nameLine, clock,
                                                     extension](int number) {
        return handInFileName(nameLine, clock, extension, number);
    };
    std::filesystem::path kept;
    try {
        // The box comes before any contact with the folder, so the picture is already kept when
        // the folder stalls or refuses. Only a failure of the box itself leads to the direct
        // write.
        kept = m_handInBox.keep(nameFor, bytes);
    } catch (const AppError &boxFailure) {
        handInDirectly(folder, nameFor, std::move(bytes), boxFailure.message());
        return;
    }

    m_courier.start(folder);
    if (!m_courier.waitIdle(m_services.handInWait)) {
        m_errors.show("提出先フォルダ " + nativeUtf8(folder) + " から応答がありません。\n" +
                      keptWaiting(kept));
        return;
    }
    // Whether it is still waiting is told by the box itself: a name kept again after an earlier picture of
    // the same second went in must not pass for handed in.
    std::error_code ignored;
    if (!std::filesystem::exists(kept, ignored)) {
        // The name in the folder can differ from the one in the box, so the courier's record is
        // preferred and the kept name is the fallback.
        const std::optional<std::filesystem::path> taken = m_courier.takenFor(kept);
        const std::filesystem::path name = taken && !taken->empty() ? taken->filename() : kept.filename();
        m_services.ports.dialogs.information("提出しました。\n" + utf8FromPath(name));
        tellStuck(m_courier.untoldStuck());
        return;
    }
    std::vector<StuckPicture> stuck = m_courier.untoldStuck();
    // When this press's own picture is among the stuck ones, the folder message below is left out,
    // and tellStuck gives the picture's own reason instead.
    const bool keptIsStuck = std::any_of(stuck.begin(), stuck.end(), [&kept](const StuckPicture &picture) {
        return picture.kept.filename() == kept.filename();
    });
    const std::optional<DeliveryReport> report = m_courier.lastReport();
    if (!keptIsStuck)
        m_errors.show(
            (report ? haltText(*report) : "提出先フォルダ " + nativeUtf8(folder) + " に書き込めません。") +
            "\n" + keptWaiting(kept));
    tellStuck(std::move(stuck));
}

void StripController::handInDirectly(const std::filesystem::path &folder,
                                     const std::function<std::string(int)> &nameFor,
                                     std::vector<std::uint8_t> bytes, const std::string &boxFailure) {
    // On a thread of its own, so that a share that does not answer holds the strip no longer than a press
    // through the box would; the thread holds its own copies.
    std::packaged_task<std::filesystem::path()> write([folder, nameFor, bytes = std::move(bytes)] {
        NewFile file(folder);
        file.write(bytes.data(), bytes.size());
        return file.publish(nameFor);
    });
    // The future has to be taken before the task is moved into the thread. Unlike one from
    // std::async, it does not block when destroyed, so the return after a timeout is immediate
    // while the thread writes on.
    std::future<std::filesystem::path> taken = write.get_future();
    std::thread(std::move(write)).detach();
    const std::string boxPlace = "未提出フォルダ " + nativeUtf8(m_handInBox.folder()) + " に書き込めません。";
    // A timeout does not cancel the write, so its outcome is unknown here and the message claims
    // neither success nor failure.
    if (taken.wait_for(m_services.handInWait) != std::future_status::ready) {
        m_errors.show(
            boxPlace + boxFailure + "\n提出先フォルダ " + nativeUtf8(folder) +
            " からも応答がありません。画像が提出されたかどうかを、提出先フォルダで確かめてください。");
        return;
    }
    std::filesystem::path name;
    // get() rethrows here whatever the thread's write threw. Catching std::exception covers
    // standard library errors as well as the program's own.
    try {
        name = taken.get().filename();
    } catch (const std::exception &folderFailure) {
        m_errors.show(
            boxPlace + boxFailure + "\n提出先フォルダにも書き込めません。" + folderFailure.what() +
            "\n画像はどこにも保存されていません。次にボタンを押すと、この画像は新しい画像に置き換わります。");
        return;
    }
    m_services.ports.dialogs.information("提出しました。\n" + utf8FromPath(name));
}

void StripController::gamenCap(bool formOn, int rotKakdo) {
    // A backup file opened ahead and not used goes away however the press ends.
    struct Discard {
        CapturePipeline &pipeline;
        ~Discard() { pipeline.discardPrepared(); }
    } discard{m_pipeline};
    // Read once, so the clock text handed to copyScreen and the output chosen below belong to the
    // same mode even if the menu changes it midway.
    const OutputMode mode = m_mode;
    m_press = PressMoment{m_window.nameLine(), m_window.clockText()};
    std::optional<std::string> backupClockText;
    if (mode == OutputMode::Print)
        backupClockText = m_press->clockText;
    m_pipeline.copyScreen(m_window, formOn, backupClockText);
    kaiten(rotKakdo);
    switch (mode) {
    case OutputMode::Print:
        // The backup comes before the page, so a failed print still leaves the picture on disk. An
        // exception from the backup ends the press before printing.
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
    if (!handInFolder().empty())
        handIn();
    else
        m_pipeline.saveAs();
}

void StripController::clipCopi() {
    m_pipeline.copyToClipboard();
}

// The two optionals are passed on as they are, so a setting never chosen stays distinct from one
// switched off or emptied.
void StripController::iniKaku() {
    writeSettings(m_services.settingsFile, StoredSettings{m_window.nameLine(), m_angle, int(m_mode),
                                                          m_nameAndTime, m_handInFolder, m_handInJpeg});
}

void StripController::iniYomu() {
    // The file is read completely before anything changes; if reading throws, the strip keeps its
    // present state.
    const StoredSettings stored = readSettings(m_services.settingsFile);
    m_window.setNameLine(stored.nameLine);
    setAngle(stored.angle);
    setMode(OutputMode(stored.mode));
    // Assigned directly, because setNameAndTime takes a bool and would turn none into a chosen
    // false. The menu item is therefore checked separately below.
    m_nameAndTime = stored.printNameAndTime;
    m_window.checkNameAndTime(printsNameAndTime());
    m_handInFolder = stored.handInFolder;
    m_handInJpeg = stored.handInJpeg;
}

} // namespace pravelo
