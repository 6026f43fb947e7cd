/*
 * Probes what a run of the program depends on, one part at a time, and turns each finding into a
 * line with a level, then into a text report and an exit status. Disk access mostly goes through a
 * FileProbe, so the same checks can run on the real system or on a substitute. A part that finds a
 * failure reports it as an NG line, and the parts after it still run. Order matters for the
 * screen: checkScreens picks the monitor index that checkScreenCopy then grabs. The hand-in folder
 * alone is probed on a thread of its own, with a time limit.
 */
#include "check/SelfCheck.h"

#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "base/FileAccess.h"
#include "base/Text.h"
#include "imaging/Image.h"
#include "output/HandInBox.h"
#include "settings/IniFile.h"
#include "settings/ProgramPlaces.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace pravelo {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string encodingName(IniEncoding encoding) {
    switch (encoding) {
    case IniEncoding::Utf8:
        return "UTF-8";
    case IniEncoding::Utf8Bom:
        return "UTF-8 (BOM 付き)";
    case IniEncoding::Utf16LeBom:
        return "UTF-16LE";
    case IniEncoding::Utf16BeBom:
        return "UTF-16BE";
    case IniEncoding::ShiftJis:
        return "Shift_JIS";
    }
    return "?";
}

// The folder itself, or the nearest one above it that exists: a folder made at the first save is probed
// where it will be made.
fs::path existingFolder(const fs::path &folder) {
    std::error_code error;
    fs::path at = folder;
    // With an error code, is_directory answers false for a missing or unreadable path instead of
    // throwing, so both move the search up. For /a/b/c where only /a exists, the loop passes
    // /a/b/c and /a/b and returns /a.
    while (!at.empty() && !fs::is_directory(at, error)) {
        // A root is its own parent: without this test a root that is missing, such as an absent
        // drive, would loop forever.
        if (at == at.parent_path())
            return {};
        at = at.parent_path();
    }
    return at;
}

// A folder's line: written or why not, the free space, and `extra` (pictures waiting).
CheckLine checkFolder(std::string part, const fs::path &folder, FileProbe &files, std::string extra = {},
                      bool extraIsCaution = false) {
    CheckLine line{std::move(part), CheckLevel::Ok, nativeUtf8(folder)};
    const fs::path existing = existingFolder(folder);
    if (existing.empty()) {
        line.level = CheckLevel::Failed;
        line.detail += " (フォルダも、それを作る場所もありません)";
        return line;
    }
    std::string notes;
    // The write below is tried in the folder above, so this note stays in front of either outcome,
    // refused or writable.
    if (existing != folder)
        notes = "まだありません。最初の保存で作られます。";
    if (const std::string reason = files.writeProbe(existing); !reason.empty()) {
        line.level = CheckLevel::Failed;
        line.detail += " (" + notes + "書き込めません: " + reason + ")";
        return line;
    }
    notes += "書き込み可";
    // When the free space cannot be read, the line leaves it out and keeps its level. The limit
    // itself still counts as enough: 104857600 bytes is OK, one byte less is 注意.
    if (const std::optional<std::uintmax_t> free = files.freeSpace(existing)) {
        notes += "、空き " + sizeText(*free);
        if (*free < kLowFreeSpace) {
            line.level = CheckLevel::Caution;
            notes += " (残りわずかです)";
        }
    }
    if (!extra.empty()) {
        notes += "、" + extra;
        // Both NG cases have returned by now, so `extra` can raise an OK line to 注意 but cannot
        // hide a failure.
        if (line.level == CheckLevel::Ok && extraIsCaution)
            line.level = CheckLevel::Caution;
    }
    line.detail += " (" + notes + ")";
    return line;
}

// The shared half of a probe that may never return: the worker keeps it alive past a check that stopped
// waiting.
struct ProbeRun {
    // Guards `finished` and `reason`, which the worker writes and the check reads.
    std::mutex mutex;
    std::condition_variable done;
    // The condition the check waits on. Being a flag and not just a notification, it still counts
    // when the worker answers before the wait begins, and a spurious wake-up is not taken for an
    // answer.
    bool finished = false;
    // Empty after a finished run means that the write worked. Before `finished` is set, empty
    // means nothing.
    std::string reason;
};

// Only the reason: the line names the folder itself.
std::string reasonOnly(const std::string &, const std::string &reason) {
    return reason;
}

// Has no data members of its own, so the calling thread and the hand-in worker can share one
// instance without a lock here.
class SystemFileProbe final : public FileProbe {
public:
    std::string writeProbe(const fs::path &folder) override {
        try {
            // Written through the program's own writer, under a temporary name the start's clean-up knows,
            // and removed when dropped unpublished.
            NewFile probe(folder, reasonOnly);
            static constexpr std::uint8_t kBytes[] = "Pravelo check";
            // Data is written as well as the file created, because a full disk can accept a new
            // name and still refuse its contents. sizeof counts the closing zero, so 14 bytes go
            // out.
            probe.write(kBytes, sizeof kBytes);
        } catch (const AppError &error) {
            return error.message();
        }
        return {};
    }
    std::optional<std::uintmax_t> freeSpace(const fs::path &folder) override {
        std::error_code error;
        const fs::space_info space = fs::space(folder, error);
        if (error)
            return std::nullopt;
        // `available` is what an ordinary process may use; `free` can also count space reserved
        // for the system, which would promise too much.
        return space.available;
    }
    bool canOverwrite(const fs::path &file) override { return canWriteFile(file); }
};

} // namespace

// Units are powers of 1024. From 1 GB up there is one decimal: 1610612736 bytes gives "1.5 GB".
// Below that, whole megabytes are shown, so 300000 bytes gives "0 MB".
std::string sizeText(std::uintmax_t bytes) {
    char text[32];
    const double gib = double(bytes) / (1024.0 * 1024.0 * 1024.0);
    if (gib >= 1.0)
        std::snprintf(text, sizeof text, "%.1f GB", gib);
    else
        std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

// Rounds to hundredths of a second: 40 ms gives "0.04 秒", and 4 ms gives "0.00 秒".
std::string secondsText(std::chrono::nanoseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f 秒", std::chrono::duration<double>(duration).count());
    return text;
}

std::string CheckReport::text() const {
    std::string out = "Pravelo 動作確認\n";
    int failed = 0;
    int cautions = 0;
    for (const CheckLine &line : lines) {
        // "OK" and "NG" are padded to four columns, the width 注意 takes where Japanese characters
        // are two columns wide, so that the part names line up.
        const char *level = "OK  ";
        if (line.level == CheckLevel::Caution) {
            level = "注意";
            ++cautions;
        } else if (line.level == CheckLevel::Failed) {
            level = "NG  ";
            ++failed;
        }
        out += std::string(level) + " " + line.part + ": " + line.detail + "\n";
    }
    out += "結果: NG " + std::to_string(failed) + " 件、注意 " + std::to_string(cautions) + " 件\n";
    return out;
}

// 注意 does not count here: a report with cautions alone still exits with 0.
int CheckReport::exitStatus() const {
    for (const CheckLine &line : lines)
        if (line.level == CheckLevel::Failed)
            return 1;
    return 0;
}

std::shared_ptr<FileProbe> systemFileProbe() {
    return std::make_shared<SystemFileProbe>();
}

// Reads the file first, then tries its folder, since a file that loads may still not be savable.
// An unreadable file is NG at once, and the folder is not probed.
CheckLine checkSettingsFile(const fs::path &settingsFile, FileProbe &files) {
    CheckLine line{"設定ファイル", CheckLevel::Ok, nativeUtf8(settingsFile)};
    std::error_code error;
    // A query that fails also gives false, and the file is then reported as not made yet.
    const bool exists = fs::exists(settingsFile, error);
    std::string read;
    if (exists) {
        const IniFile file = IniFile::read(settingsFile);
        if (!file.readError().empty()) {
            line.level = CheckLevel::Failed;
            line.detail += " (読み込めません: " + file.readError() + ")";
            return line;
        }
        read = encodingName(file.encoding()) + " で読み込み";
    } else {
        read = "まだありません。最初の保存で作られます";
    }
    // A bare file name has an empty parent path, which existingFolder would hand back as no folder
    // at all; "." names the current folder instead.
    const fs::path folder =
        existingFolder(settingsFile.parent_path().empty() ? fs::path(".") : settingsFile.parent_path());
    // The folder is probed before the file because a save first tries to make a new file there.
    // Overwriting is the fallback, and it needs a file that already exists, so a refusing folder
    // without one is NG.
    const std::string reason =
        folder.empty() ? std::string("フォルダがありません") : files.writeProbe(folder);
    if (reason.empty()) {
        line.detail += " (" + read + "、書き込み可)";
    } else if (exists && files.canOverwrite(settingsFile)) {
        // The settings writer then rewrites the file in place.
        line.level = CheckLevel::Caution;
        line.detail +=
            " (" + read + "。フォルダに新しいファイルを作れないため上書きで保存します: " + reason + ")";
    } else {
        line.level = CheckLevel::Failed;
        line.detail += " (" + read + "。書き込めません: " + reason + ")";
    }
    return line;
}

CheckLine checkBackupFolder(const fs::path &backupFolder, FileProbe &files) {
    return checkFolder("バックアップ", backupFolder, files);
}

// Pictures still waiting make the line 注意 even when the folder is fine: three of them end the line
// with "提出待ちの写真 3 枚". If the folder cannot be written, checkFolder returns before adding the
// count.
CheckLine checkOutbox(const fs::path &outbox, FileProbe &files) {
    const std::size_t waiting = HandInBox(outbox).waiting().size();
    return checkFolder("未提出", outbox, files,
                       waiting == 0 ? std::string("提出待ちの写真なし")
                                    : "提出待ちの写真 " + std::to_string(waiting) + " 枚",
                       waiting > 0);
}

CheckLine checkHandInFolder(const fs::path &handInFolder, const std::shared_ptr<FileProbe> &files,
                            std::chrono::milliseconds wait) {
    CheckLine line{"提出先", CheckLevel::Ok, nativeUtf8(handInFolder)};
    // Having no hand-in folder is a valid setup, so the line stays OK and no worker is started.
    if (handInFolder.empty()) {
        line.detail = "設定されていません";
        return line;
    }
    // The worker gets copies of this pointer, of `files` and of the path, so it refers to nothing
    // on this stack frame, which may be gone when the share finally answers. It is detached
    // because joining it would wait as long as the share does.
    auto run = std::make_shared<ProbeRun>();
    const Clock::time_point start = Clock::now();
    // A share that does not answer holds its caller for tens of seconds: only the worker waits for it.
    std::thread([run, files, handInFolder] {
        // The slow call runs before the lock is taken. wait_for must take the mutex again before
        // it can return, so a worker holding it during the probe would defeat the time limit.
        std::string reason = files->writeProbe(handInFolder);
        const std::lock_guard lock(run->mutex);
        run->reason = std::move(reason);
        run->finished = true;
        run->done.notify_all();
    }).detach();
    std::unique_lock lock(run->mutex);
    // False means that `wait` ran out with `finished` still unset. The lock is held from here to
    // the return, so a late worker cannot change `reason` while the line is being built.
    const bool answered = run->done.wait_for(lock, wait, [&] { return run->finished; });
    const auto took = Clock::now() - start;
    if (!answered) {
        line.level = CheckLevel::Failed;
        line.detail += " (" + secondsText(took) + "待っても応答がありません)";
    } else if (!run->reason.empty()) {
        line.level = CheckLevel::Failed;
        line.detail += " (書き込めません: " + run->reason + "、" + secondsText(took) + ")";
    } else {
        line.detail += " (届きます。確認用のファイルを作って消しました、" + secondsText(took) + ")";
    }
    return line;
}

// Asks for the name of the default printer and nothing more. A missing one is 注意, not NG, because
// the other modes do not need it.
CheckLine checkPrinter(Printer &printer) {
    if (const std::optional<std::string> name = printer.defaultPrinterName())
        return {"プリンター", CheckLevel::Ok, "既定のプリンター " + *name + " (印刷はしていません)"};
    return {"プリンター", CheckLevel::Caution, "既定のプリンターがありません。印刷モードでは印刷できません"};
}

namespace {

// A monitor the system gives no name is called by its place in the list.
std::string monitorName(const std::vector<Monitor> &monitors, std::size_t index) {
    // Counts from 1 for the reader: the unnamed monitor at index 0 is "画面1". The index must lie
    // inside the list.
    return monitors[index].name.empty() ? "画面" + std::to_string(index + 1) : monitors[index].name;
}

} // namespace

CheckLine checkScreens(const std::vector<Monitor> &monitors, std::optional<std::size_t> stripMonitor,
                       std::optional<std::size_t> &copied) {
    // Cleared first, so that with no monitors the caller is left with no index and checkScreenCopy
    // reports NG too.
    copied.reset();
    if (monitors.empty())
        return {"画面", CheckLevel::Failed, kNoMonitorMessage};
    // An index past the end is not used: with one monitor and a strip index of 1, the copy is
    // taken from monitor 0.
    if (stripMonitor && *stripMonitor < monitors.size())
        copied = stripMonitor;
    else
        copied = 0;
    std::string detail = std::to_string(monitors.size()) + " 台";
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Monitor &monitor = monitors[i];
        char text[160];
        // Adding 0.5 before the cast rounds to the nearest percent. A scale of 1.15 times 100 can
        // come out just under 115, which the cast alone would cut to 114.
        std::snprintf(text, sizeof text, "%s%s %dx%d (%d,%d) 拡大率 %d%%", i == 0 ? ": " : "、",
                      monitorName(monitors, i).c_str(), monitor.bounds.width, monitor.bounds.height,
                      monitor.bounds.x, monitor.bounds.y, int(monitor.scale * 100.0 + 0.5));
        detail += text;
        if (stripMonitor && *stripMonitor == i)
            detail += " [帯はここ]";
    }
    if (!stripMonitor)
        detail += " (帯は表示されていません。" + monitorName(monitors, *copied) + " を確認します)";
    return {"画面", CheckLevel::Ok, detail};
}

CheckLine checkScreenCopy(ScreenSource &screen, const std::vector<Monitor> &monitors,
                          std::optional<std::size_t> copied) {
    CheckLine line{"画面コピー", CheckLevel::Ok, {}};
    // `copied` is empty when the list was empty and also when asking for the monitors failed, so
    // either trouble gives NG on both screen lines.
    if (!copied || *copied >= monitors.size()) {
        line.level = CheckLevel::Failed;
        line.detail = kNoMonitorMessage;
        return line;
    }
    const Monitor &monitor = monitors[*copied];
    const std::string name = monitorName(monitors, *copied);
    Image picture;
    // The clock covers the grab alone; the search for a blank picture below is not counted.
    const Clock::time_point start = Clock::now();
    try {
        screen.grab(monitor, picture);
    } catch (const AppError &error) {
        line.level = CheckLevel::Failed;
        line.detail = name + ": " + error.message();
        return line;
    }
    const auto took = Clock::now() - start;
    line.detail = name + " " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()) +
                  " を " + secondsText(took) + "でコピー";
    // Must come before the pixels are touched: the comparison below reads row 0 unconditionally.
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        line.level = CheckLevel::Failed;
        line.detail += "、絵がありません";
        return line;
    }
    // One colour all over: what a desktop that refuses copies (a Wayland session without the portal, a
    // locked screen) hands back.
    const std::uint8_t *first = picture.row(0);
    // Each pixel's three bytes are compared with the top left pixel, and the first difference ends
    // both loops, so a usual desktop is settled early and a blank one is read whole. Rows are
    // fetched one by one, which assumes nothing about padding between them.
    bool blank = true;
    for (int y = 0; y < picture.height() && blank; ++y) {
        const std::uint8_t *row = picture.row(y);
        for (int x = 0; x < picture.width(); ++x)
            if (std::memcmp(row + 3 * x, first, 3) != 0) {
                blank = false;
                break;
            }
    }
    if (blank) {
        // 注意 and not NG, since a desktop can really show a single colour.
        line.level = CheckLevel::Caution;
        line.detail += "、一色だけの絵です (画面が写っていない可能性があります)";
    } else {
        line.detail += "、絵は空白ではありません";
    }
    return line;
}

// Information for whoever reads the report; this line is OK whatever the facts say.
CheckLine checkProgram(const SystemFacts &facts) {
    return {"プログラム", CheckLevel::Ok, facts.program + "、" + facts.system + "、" + facts.session};
}

CheckReport runSelfCheck(const CheckPlaces &places, const SystemFacts &facts, CheckServices &services,
                         std::optional<std::size_t> stripMonitor) {
    CheckReport report;
    report.lines.push_back(checkSettingsFile(places.settingsFile, *services.files));
    report.lines.push_back(checkBackupFolder(places.backupFolder, *services.files));
    // The outbox has no setting of its own: its place is derived from the backup folder.
    report.lines.push_back(checkOutbox(handInOutbox(places.backupFolder), *services.files));
    report.lines.push_back(checkHandInFolder(places.handInFolder, services.files, services.shareWait));
    report.lines.push_back(checkPrinter(services.printer));
    // Declared outside the try block because checkScreenCopy needs both even after a failure. They
    // are then still empty, and it answers with an NG line instead of grabbing.
    std::vector<Monitor> monitors;
    std::optional<std::size_t> copied;
    try {
        monitors = services.screen.monitors();
        report.lines.push_back(checkScreens(monitors, stripMonitor, copied));
    } catch (const AppError &error) {
        report.lines.push_back({"画面", CheckLevel::Failed, error.message()});
    }
    report.lines.push_back(checkScreenCopy(services.screen, monitors, copied));
    report.lines.push_back(checkProgram(facts));
    return report;
}

} // namespace pravelo
