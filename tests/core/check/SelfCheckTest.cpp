// The self-check: each part's outcome from doubles of the system (a read-only folder, a full disk, a share
// that never answers, no printer, a blank copy), the report's text, and the exit status.
#include "check/SelfCheck.h"

#include "base/Text.h"
#include "settings/ProgramPlaces.h"
#include "support/Fakes.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pravelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakePrinter;
using testing::FakeScreenSource;
using testing::TemporaryFolder;
using testing::writeBytes;

// Folders answer as told; everything else is writable with plenty of room. A folder in `stalled` holds the
// probe until released.
class FakeFileProbe final : public FileProbe {
public:
    // The answer of writeProbe by folder. The key must equal the probed path exactly; a folder
    // without an entry accepts the probe, which is reported as an empty string.
    std::map<fs::path, std::string> refusals;
    // Free bytes by folder, again by exact path. A folder without an entry has 50 GiB.
    std::map<fs::path, std::uintmax_t> space;
    bool filesOverwritable = false;
    // The folders in the order they were probed. A stalled folder is noted before its wait, so it
    // appears here even though it has not answered.
    std::vector<fs::path> probed;
    fs::path stalled;

    std::string writeProbe(const fs::path &folder) override {
        {
            // The wait gives up the mutex, so release() and probes of other folders get through
            // while one folder is held. The inner block ends the lock before the answer is looked
            // up.
            std::unique_lock lock(m_mutex);
            probed.push_back(folder);
            if (folder == stalled)
                m_changed.wait(lock, [this] { return m_released; });
        }
        const auto refusal = refusals.find(folder);
        return refusal == refusals.end() ? std::string() : refusal->second;
    }
    std::optional<std::uintmax_t> freeSpace(const fs::path &folder) override {
        const auto found = space.find(folder);
        // The cast comes before the shift because 50 << 30 does not fit an int. This double always
        // knows the space; it never gives the empty optional.
        return found == space.end() ? std::uintmax_t(50) << 30 : found->second;
    }
    // One flag answers for whatever file is asked about; the path is ignored.
    bool canOverwrite(const fs::path &) override { return filesOverwritable; }
    // Works in one direction: nothing sets the flag back, so a probe that reaches the stalled
    // folder later passes at once. The flag is set under the mutex so that a probe between testing
    // it and falling asleep cannot miss the wake-up.
    void release() {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

class SelfCheckTest : public ::testing::Test {
protected:
    // The backup folder exists from the start but the settings file does not; a test that wants
    // the settings read writes it first.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        fs::create_directories(backupFolder());
        // Two monitors side by side, the second 2 pixels lower. Together they span 16 by 8, the
        // size of the desktop image below, so the rectangle of B (x 8 to 15, y 2 to 7) lies inside
        // it.
        screen.monitorList = {{"A", Rect{0, 0, 8, 6}, 1.0}, {"B", Rect{8, 2, 8, 6}, 1.5}};
        screen.desktop = Image(Size{16, 8});
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                // Three bytes a pixel. The values change with x and y so that a copy of either
                // monitor has more than one colour, and stay within a byte: at most 15 * 9 = 135
                // and 7 * 5 = 35.
                std::uint8_t *p = screen.desktop.row(y) + 3 * x;
                p[0] = std::uint8_t(x * 9), p[1] = std::uint8_t(y * 5), p[2] = 7;
            }
    }
    // Frees a probe that is still held after the check has stopped waiting for it. Without this a
    // stalled probe would never return.
    void TearDown() override { files->release(); }

    fs::path settingsFile() const { return folder.path() / "Quorvast.ini"; }
    fs::path backupFolder() const { return folder.path() / "BACKUP"; }
    // The defaults describe the usual room: no hand-in folder, and the strip on monitor index 1,
    // which is B. Passing nullopt means that no strip is shown. Every call checks again with the
    // doubles as they stand, so their settings and records carry over between runs of one test.
    CheckReport run(const fs::path &handInFolder = {}, std::optional<std::size_t> strip = 1) {
        CheckServices services{screen, printer, files, 200ms};
        return runSelfCheck({settingsFile(), backupFolder(), handInFolder},
                            {"Pravelo 1.0.0.0", "Debian GNU/Linux 12", "X11"}, services, strip);
    }
    // Gives a reference into the report, so the report must outlive it. A part that is absent
    // throws with its name, which fails the test there instead of reading a line that does not
    // exist.
    static const CheckLine &lineOf(const CheckReport &report, const std::string &part) {
        for (const CheckLine &line : report.lines)
            if (line.part == part)
                return line;
        throw std::runtime_error("no line " + part);
    }

    TemporaryFolder folder;
    FakeScreenSource screen;
    FakePrinter printer;
    // Shared with the services, so a probe still waiting in the double keeps it alive by itself.
    std::shared_ptr<FakeFileProbe> files = std::make_shared<FakeFileProbe>();
};

TEST_F(SelfCheckTest, AWorkingRoomIsAllOkInTheOrderOfItsParts) {
    // With the file in place the settings line tells how it was read; without it the line would
    // say that the file is not there yet.
    ASSERT_TRUE(writeBytes(settingsFile(), "[rote]\r\nkaiten=270\r\n"));
    const fs::path share = folder.path() / "share";
    fs::create_directories(share);
    const CheckReport report = run(share);
    std::vector<std::string> parts;
    for (const CheckLine &line : report.lines) {
        parts.push_back(line.part);
        EXPECT_EQ(line.level, CheckLevel::Ok) << line.part << ": " << line.detail;
    }
    // The order is part of the expectation, not just the set of parts: an admin reads the lines
    // from top to bottom.
    EXPECT_EQ(parts, (std::vector<std::string>{"設定ファイル", "バックアップ", "未提出", "提出先",
                                               "プリンター", "画面", "画面コピー", "プログラム"}));
    EXPECT_EQ(report.exitStatus(), 0);
    // An ASCII file reads in the system's own encoding: UTF-8 on Linux, Shift_JIS on Windows.
    EXPECT_NE(lineOf(report, "設定ファイル").detail.find(" で読み込み、書き込み可"), std::string::npos)
        << lineOf(report, "設定ファイル").detail;
    EXPECT_NE(lineOf(report, "プリンター").detail.find("Room 3 PDF"), std::string::npos);
    // The strip is on B, and the 150% comes from the scale of 1.5 given in SetUp. The size and
    // position are the monitor's own rectangle, not scaled.
    EXPECT_NE(lineOf(report, "画面").detail.find("B 8x6 (8,2) 拡大率 150% [帯はここ]"), std::string::npos);
    EXPECT_NE(lineOf(report, "画面コピー").detail.find("B 8x6 を"), std::string::npos);
    EXPECT_EQ(screen.grabs, (std::vector<Rect>{Rect{8, 2, 8, 6}})) << "only the strip's monitor, once";
    EXPECT_EQ(lineOf(report, "プログラム").detail, "Pravelo 1.0.0.0、Debian GNU/Linux 12、X11");
}

// One row per way a folder can fail the program; the probe decides, the line says what an admin must know.
struct FolderCase {
    const char *row;
    // Applies to the program's folder and the backup folder alike, as does the free space. Where
    // the two lines differ in level, the cause is how each part judges the same answers.
    bool refused;
    std::uintmax_t freeBytes;
    bool overwritable; // the settings file, in a folder that takes no new file
    CheckLevel settings;
    CheckLevel backups;
    // Looked for in the backup line only; the settings line is judged by its level.
    const char *says;
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class SelfCheckFolders : public SelfCheckTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SelfCheckFolders, EachFolderIsJudgedByWhatItTakes) {
    const FolderCase &c = GetParam();
    ASSERT_TRUE(writeBytes(settingsFile(), "[rote]\r\nkaiten=90\r\n"));
    // The settings file lies directly in folder.path(), so these are the two folders behind the
    // two lines under test.
    for (const fs::path &place : {folder.path(), backupFolder()}) {
        if (c.refused)
            files->refusals[place] = "アクセスが拒否されました";
        files->space[place] = c.freeBytes;
    }
    files->filesOverwritable = c.overwritable;
    const CheckReport report = run();
    EXPECT_EQ(lineOf(report, "設定ファイル").level, c.settings) << lineOf(report, "設定ファイル").detail;
    EXPECT_EQ(lineOf(report, "バックアップ").level, c.backups) << lineOf(report, "バックアップ").detail;
    EXPECT_NE(lineOf(report, "バックアップ").detail.find(c.says), std::string::npos)
        << lineOf(report, "バックアップ").detail;
    // A caution leaves the status at 0; only a failure makes it 1. The other parts do not fail in
    // this setup, so these two levels decide it.
    EXPECT_EQ(report.exitStatus(),
              c.settings == CheckLevel::Failed || c.backups == CheckLevel::Failed ? 1 : 0);
}

// The casts keep 20 << 30 from overflowing an int, while 40u << 20 (41943040 bytes, 40 MB) fits as
// it is. Little space is a caution for the backups and leaves the settings Ok. A settings file
// that can be overwritten in a folder taking no new files is a caution, not a failure, but the
// backups need new files and fail.
INSTANTIATE_TEST_SUITE_P(
    Rows, SelfCheckFolders,
    ::testing::Values(FolderCase{"writable", false, std::uintmax_t(20) << 30, false, CheckLevel::Ok,
                                 CheckLevel::Ok, "書き込み可、空き 20.0 GB"},
                      FolderCase{"read_only", true, std::uintmax_t(20) << 30, false, CheckLevel::Failed,
                                 CheckLevel::Failed, "書き込めません: アクセスが拒否されました"},
                      FolderCase{"read_only_folder_writable_settings", true, std::uintmax_t(20) << 30, true,
                                 CheckLevel::Caution, CheckLevel::Failed, "書き込めません"},
                      FolderCase{"nearly_full", false, 40u << 20, false, CheckLevel::Ok, CheckLevel::Caution,
                                 "空き 40 MB (残りわずかです)"},
                      FolderCase{"full", true, 0, false, CheckLevel::Failed, CheckLevel::Failed,
                                 "書き込めません"}),
    [](const auto &info) { return std::string(info.param.row); });

TEST_F(SelfCheckTest, FoldersNotMadeYetAreProbedWhereTheyWillBeMadeAndWaitingPicturesAreCounted) {
    // Undoes part of SetUp, so that neither the backup folder nor the settings file exists for the
    // first run.
    fs::remove_all(backupFolder());
    fs::path outbox = handInOutbox(backupFolder());
    CheckReport report = run();
    EXPECT_EQ(lineOf(report, "バックアップ").level, CheckLevel::Ok);
    EXPECT_NE(lineOf(report, "バックアップ").detail.find("まだありません"), std::string::npos);
    EXPECT_NE(lineOf(report, "設定ファイル").detail.find("まだありません"), std::string::npos);
    EXPECT_FALSE(fs::exists(backupFolder())) << "the check makes nothing";
    EXPECT_FALSE(fs::exists(settingsFile()));
    // The probe goes to the nearest folder that exists, here the parent of both missing places,
    // since a missing folder cannot be written to.
    EXPECT_EQ(files->probed.front(), folder.path());

    // Three files are put in the outbox but two are counted: the temporary file is a half-written
    // picture, not one waiting to be handed in.
    fs::create_directories(outbox);
    ASSERT_TRUE(writeBytes(outbox / "a.png", "a"));
    ASSERT_TRUE(writeBytes(outbox / "b.png", "b"));
    ASSERT_TRUE(writeBytes(outbox / ".pravelo-0123456789abcdef.tmp", "half"));
    report = run();
    EXPECT_EQ(lineOf(report, "未提出").level, CheckLevel::Caution);
    EXPECT_NE(lineOf(report, "未提出").detail.find("提出待ちの写真 2 枚"), std::string::npos)
        << lineOf(report, "未提出").detail;
}

TEST_F(SelfCheckTest, AShareThatDoesNotAnswerIsNgWithTheTimeWaitedAndTheCheckGoesOn) {
    const fs::path share = folder.path() / "share";
    // Must be set before the run. Nothing releases the probe until TearDown, so the run can come
    // back only by giving up on it.
    files->stalled = share;
    const CheckReport report = run(share);
    const CheckLine &line = lineOf(report, "提出先");
    EXPECT_EQ(line.level, CheckLevel::Failed);
    // The waiting time is looked for by its unit alone, as the measured number differs from run to
    // run.
    EXPECT_NE(line.detail.find("待っても応答がありません"), std::string::npos) << line.detail;
    EXPECT_NE(line.detail.find(" 秒"), std::string::npos) << line.detail;
    EXPECT_EQ(lineOf(report, "プログラム").level, CheckLevel::Ok) << "the parts after it still ran";
    EXPECT_EQ(report.exitStatus(), 1);
}

TEST_F(SelfCheckTest, AShareThatRefusesIsNgWithItsReasonAndNoneSetIsOk) {
    const fs::path share = folder.path() / "share";
    // The double answers by path, so the share need not exist on disk. Its text must reach the
    // report unchanged, because it is the only reason an admin gets to see.
    files->refusals[share] = "ネットワーク パスが見つかりません。";
    CheckReport report = run(share);
    EXPECT_EQ(lineOf(report, "提出先").level, CheckLevel::Failed);
    EXPECT_NE(lineOf(report, "提出先").detail.find("ネットワーク パスが見つかりません。"), std::string::npos);

    // The refusal is still in the double, but with no hand-in folder passed there is nothing to
    // look up, and a room without one is not at fault.
    report = run();
    EXPECT_EQ(lineOf(report, "提出先").level, CheckLevel::Ok);
    EXPECT_EQ(lineOf(report, "提出先").detail, "設定されていません");
}

TEST_F(SelfCheckTest, NoPrinterIsACautionAndSendsNothing) {
    // The optional without a value stands for a system that has no default printer. Looking for it
    // must open no dialog and print no page, and the caution keeps the exit status at 0.
    printer.defaultName.reset();
    const CheckReport report = run();
    EXPECT_EQ(lineOf(report, "プリンター").level, CheckLevel::Caution);
    EXPECT_TRUE(printer.pages.empty());
    EXPECT_EQ(printer.dialogs, 0);
    EXPECT_EQ(report.exitStatus(), 0);
}

TEST_F(SelfCheckTest, ScreensAndTheirCopy) {
    // A blank copy: one colour all over.
    for (int y = 0; y < 8; ++y)
        std::memset(screen.desktop.row(y), 0, 16 * 3);
    CheckReport report = run();
    EXPECT_EQ(lineOf(report, "画面コピー").level, CheckLevel::Caution);
    EXPECT_NE(lineOf(report, "画面コピー").detail.find("一色"), std::string::npos);

    // No strip on screen: the first monitor is copied, and said so.
    screen.grabs.clear();
    report = run({}, std::nullopt);
    EXPECT_NE(lineOf(report, "画面").detail.find("帯は表示されていません。A を確認します"),
              std::string::npos);
    EXPECT_EQ(screen.grabs, (std::vector<Rect>{Rect{0, 0, 8, 6}}));

    // This run has its strip on B again, so the failure is reported under B's name, with the
    // system's text after it.
    screen.failure = "画面をコピーできません (XCB)";
    report = run();
    EXPECT_EQ(lineOf(report, "画面コピー").level, CheckLevel::Failed);
    EXPECT_EQ(lineOf(report, "画面コピー").detail, "B: 画面をコピーできません (XCB)");

    // The strip's index of 1 is still passed although the list is now empty, so the check has to
    // cope with an index that points at no monitor.
    screen.monitorList.clear();
    report = run();
    EXPECT_EQ(lineOf(report, "画面").level, CheckLevel::Failed);
    EXPECT_EQ(lineOf(report, "画面コピー").level, CheckLevel::Failed);
    EXPECT_EQ(report.exitStatus(), 1);
}

// The report is built by hand, so the text is tested apart from any check. The labels are padded
// to five columns, with the Japanese characters two columns wide: "OK" takes three blanks and "注意"
// one, which lines up the part names. The last line counts failures before cautions and leaves out
// what is Ok.
TEST(CheckReport, TextIsATitleALineAPartAndTheCounts) {
    const CheckReport report{
        {{"設定ファイル", CheckLevel::Ok, "C:\\Pravelo\\Quorvast.ini"},
         {"プリンター", CheckLevel::Caution, "既定のプリンターがありません"},
         {"提出先", CheckLevel::Failed, "\\\\srv\\class (3.00 秒待っても応答がありません)"}}};
    EXPECT_EQ(report.text(), "Pravelo 動作確認\n"
                             "OK   設定ファイル: C:\\Pravelo\\Quorvast.ini\n"
                             "注意 プリンター: 既定のプリンターがありません\n"
                             "NG   提出先: \\\\srv\\class (3.00 秒待っても応答がありません)\n"
                             "結果: NG 1 件、注意 1 件\n");
    EXPECT_EQ(report.exitStatus(), 1);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    EXPECT_EQ((CheckReport{{{"a", CheckLevel::Caution, "b"}}}).exitStatus(), 0);
}

TEST(CheckTexts, SizesAndTimes) {
    // 3 << 29 is one and a half times 2^30, and gigabytes get one decimal. 700 << 20 stays below
    // 2^30 and is given in whole megabytes. 1234 ms is 1.234 s, shown with two decimals.
    EXPECT_EQ(sizeText(std::uintmax_t(3) << 29), "1.5 GB");
    EXPECT_EQ(sizeText(std::uintmax_t(700) << 20), "700 MB");
    EXPECT_EQ(secondsText(1234ms), "1.23 秒");
}

// The real probe: a file made and removed, nothing left; a missing folder refused with the system's reason.
TEST(SystemFileProbe, LeavesNothingBehindAndSaysWhyNot) {
    TemporaryFolder folder;
    const std::shared_ptr<FileProbe> probe = systemFileProbe();
    // An empty answer means that the folder took the file; any other text is the reason it did
    // not.
    EXPECT_EQ(probe->writeProbe(folder.path()), "");
    EXPECT_TRUE(fs::is_empty(folder.path()));
    EXPECT_NE(probe->writeProbe(folder.path() / "missing"), "");
    EXPECT_TRUE(probe->freeSpace(folder.path()).has_value());
}

} // namespace
} // namespace pravelo
