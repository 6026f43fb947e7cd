#pragma once

#include "ports/FileProbe.h"
#include "ports/Printer.h"
#include "ports/ScreenSource.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pravelo {

// How a part of the check went: OK, 注意 (works, but an admin should look), NG (does not work).
enum class CheckLevel { Ok, Caution, Failed };

struct CheckLine {
    std::string part; // 設定ファイル, プリンター, ...
    CheckLevel level = CheckLevel::Ok;
    std::string detail; // what was found, in Japanese

    friend bool operator==(const CheckLine &, const CheckLine &) = default;
};

struct CheckReport {
    std::vector<CheckLine> lines;

    // A title line, a line a part ("OK   設定ファイル: ..."), and the count of NG and 注意, each line ended
    // by "\n".
    std::string text() const;
    // 0 when no part is NG, 1 otherwise: what `--check` exits with.
    int exitStatus() const;
};

// What the program says of itself and of the system it runs on.
struct SystemFacts {
    std::string program; // "Pravelo 1.0.0.0"
    std::string system;  // "Debian GNU/Linux 12 (bookworm)", "Windows 10.0.19045"
    std::string session; // "X11", "Wayland", "Windows"
};

// Where the program's files go this run, as the program entry decided.
struct CheckPlaces {
    std::filesystem::path settingsFile;
    std::filesystem::path backupFolder;
    std::filesystem::path handInFolder; // empty: none chosen
};

struct CheckServices {
    ScreenSource &screen;
    Printer &printer;
    // Shared with the worker that probes the hand-in folder, which may outlive the check.
    std::shared_ptr<FileProbe> files;
    // A hand-in folder that has not answered by then is NG, and the check goes on.
    std::chrono::milliseconds shareWait{3000};
};

// Free space below this is 注意: a class's pictures of a day no longer fit.
inline constexpr std::uintmax_t kLowFreeSpace = 100u * 1024 * 1024;

// Each part once, in this order, without printing and without changing any of the user's files.
// `stripMonitor`: the monitor the strip is on (an index into the screen's monitors); none when the strip is
// not shown, and then the first monitor is copied.
CheckReport runSelfCheck(const CheckPlaces &places, const SystemFacts &facts, CheckServices &services,
                         std::optional<std::size_t> stripMonitor);

// The parts one by one, for runSelfCheck and the tests.
CheckLine checkSettingsFile(const std::filesystem::path &settingsFile, FileProbe &files);
CheckLine checkBackupFolder(const std::filesystem::path &backupFolder, FileProbe &files);
CheckLine checkOutbox(const std::filesystem::path &outbox, FileProbe &files);
CheckLine checkHandInFolder(const std::filesystem::path &handInFolder,
                            const std::shared_ptr<FileProbe> &files, std::chrono::milliseconds wait);
CheckLine checkPrinter(Printer &printer);
// The monitors (the strip's marked), and the one copied: `copied` receives its index.
CheckLine checkScreens(const std::vector<Monitor> &monitors, std::optional<std::size_t> stripMonitor,
                       std::optional<std::size_t> &copied);
CheckLine checkScreenCopy(ScreenSource &screen, const std::vector<Monitor> &monitors,
                          std::optional<std::size_t> copied);
CheckLine checkProgram(const SystemFacts &facts);

// The files the program's own check uses: a probe file through the program's writer, the system's free space.
std::shared_ptr<FileProbe> systemFileProbe();

// Texts for sizes and times in the report: "12.3 GB", "0.04 秒".
std::string sizeText(std::uintmax_t bytes);
std::string secondsText(std::chrono::nanoseconds duration);

} // namespace pravelo
