// A lesson collected from start to end through the ports' doubles: a real folder of pictures (the tests'
// codec), the chooser, the summary, the print dialog and the progress window answered as a teacher would.
#include "collect/CollectRun.h"

#include "base/AppError.h"
#include "base/Text.h"
#include "settings/CollectSettings.h"
#include "support/FakeImageEncoder.h"
#include "support/Fakes.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace pravelo {
namespace {

namespace fs = std::filesystem;
using testing::FakeDialogs;
using testing::FakePrinter;
using testing::FakeProgress;

// Every file of a folder with its bytes, to show it was only read.
std::map<std::string, std::string> contentsOf(const fs::path &folder) {
    // Sorted by name, so two readings compare equal whatever order the directory is listed in. A
    // file added, removed, renamed or changed makes them differ.
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::directory_iterator(folder))
        files[utf8FromPath(entry.path().filename())] = testing::readBytes(entry.path());
    return files;
}

// The members are public because the rows of a later test arrange the doubles through a
// CollectRunTest reference, which protected members would not allow from there.
class CollectRunTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        fs::create_directories(lesson());
        // Seats 10, 2 and 5 of a class of five, one of them twice; a nobody; a broken file.
        hand("3年2組10番_佐藤_20270102-030405.png", 10);
        hand("3年2組2番_山田_20270102-030405.png", 2);
        hand("3年2組5番_鈴木_20270102-030405.png", 50);
        hand("3年2組5番_鈴木_20270102-031000.png", 5);
        hand("無記名_20270102-030500.png", 99);
        // Its name is in order and names seat 7, so only decoding can find it broken. Seat 7 then
        // counts as missing.
        ASSERT_TRUE(testing::writeBytes(lesson() / pathFromUtf8("3年2組7番_田中_20270102-030405.png"),
                                        "not a picture"));
        // Without a list of names the number alone makes the class: seats 1 to 10.
        writeSettings("[回収]\n人数=10\n");
        // The answers of a teacher who agrees to everything. A test for another ending takes one
        // of them back.
        dialogs.confirmAnswer = true;
        printer.answer = true;
    }

    fs::path lesson() const { return m_root.filePath("3-2"); }
    fs::path settingsFile() const { return m_root.filePath("Quorvast.ini"); }
    fs::path backups() const { return m_root.filePath("BACKUP"); }

    // A picture whose first pixel's red value tells it apart.
    void hand(const std::string &name, int mark) {
        Image picture(Size{12, 20});
        for (int y = 0; y < picture.height(); ++y)
            std::fill(picture.row(y), picture.row(y) + 3 * picture.width(), std::uint8_t(mark));
        testing::writeImageFile(picture, lesson() / pathFromUtf8(name), ImageFormat::Png);
    }
    // Replaces the whole file: a test that writes its own settings must repeat the number of seats
    // if it needs it.
    void writeSettings(const std::string &ini) { ASSERT_TRUE(testing::writeBytes(settingsFile(), ini)); }

    // Runs one collection with the doubles as they stand. Without a folder the chooser is asked.
    // The time stamp is fixed so that the record's file name is known beforehand.
    CollectOutcome run(std::optional<fs::path> folder) {
        const auto decode = [](const fs::path &file) {
            Image picture = testing::decodeFake(testing::readBytes(file));
            // The tests' codec answers a null image for bytes it does not know; the run expects a
            // decoder to throw, so it is turned into an AppError here.
            if (picture.isNull())
                throw AppError("画像として読めません。");
            return picture;
        };
        // The size for the check comes from decoding the whole picture with the same function that
        // loads it for printing, so the broken file is already caught in the check.
        CollectServices services{
            dialogs, printer,        progress, [&](const fs::path &file) { return decode(file).size(); },
            decode,  settingsFile(), backups()};
        return runCollection(services, folder, "20270102-100000");
    }

    // The marks of the pictures each page of the job holds, the cover's pages as empty rows.
    std::vector<std::vector<int>> picturesByPage() const {
        std::vector<std::vector<int>> pages;
        // at() throws when no job was finished, so a test that expected a print fails here instead
        // of reading past the end.
        for (const PrintedPage &page : printer.jobs.at(0)) {
            std::vector<int> marks;
            for (const PagePicture &picture : page.pictures)
                marks.push_back(picture.picture.row(0)[0]);
            pages.push_back(marks);
        }
        return pages;
    }

    testing::TemporaryFolder m_root;
    FakeDialogs dialogs;
    FakePrinter printer;
    FakeProgress progress;
};

TEST_F(CollectRunTest, OneJobOfTheCoverThenThePicturesBySeatWithTheFolderUntouched) {
    // Taken before the run; compared at the end to show that collecting only reads the folder.
    const auto before = contentsOf(lesson());
    EXPECT_EQ(run(lesson()), CollectOutcome::Printed);

    ASSERT_EQ(printer.jobs.size(), 1u) << "one job for the whole lesson";
    EXPECT_EQ(printer.aborted, 0);
    EXPECT_EQ(picturesByPage(), (std::vector<std::vector<int>>{{}, {2}, {50}, {5}, {10}, {99}}))
        << "the cover, then by seat as numbers and by time, the nobody last";
    const PrintedPage &cover = printer.jobs[0][0];
    // Looks on the cover for a line whose first part is exactly this text and which has the wanted
    // emphasis; the right words in the wrong weight do not count.
    const auto hasText = [&](const std::string &text, bool strong) {
        for (const PageText &line : cover.texts)
            if (line.text.head == text && line.strong == strong)
                return true;
        return false;
    };
    EXPECT_TRUE(hasText("提出物一覧", true));
    EXPECT_TRUE(hasText("未提出", true)) << "a missing seat stands out";
    EXPECT_TRUE(hasText("3年2組7番_田中_20270102-030405.png", true)) << "the broken file is listed";
    // The time comes from the file name, not from the file's date: 20270102-030405 is shown as
    // 2027/01/02 03:04, without the seconds.
    EXPECT_EQ(printer.jobs[0][1].texts.at(0).text, (PageCaption{"3年2組2番 山田", "  2027/01/02 03:04"}));
    EXPECT_EQ(contentsOf(lesson()), before) << "the hand-in folder was changed";

    ASSERT_EQ(dialogs.questions.size(), 1u);
    const std::string &summary = dialogs.questions[0];
    // Seats 2, 5 and 10 handed in, seat 5 twice, which makes 3 people and 4 pictures. The other
    // seven of the ten are missing, seat 7 among them because its file is broken.
    EXPECT_TRUE(summary.starts_with("3年2組: 3人提出 (4枚)、未提出 7人: 1番、3番、4番、6番、7番、8番、9番。"))
        << summary;
    // The name is made of the collected folder's own name and the run's time stamp, so collecting
    // the same folder at another time gives another file.
    const fs::path record = backups() / pathFromUtf8("回収_3-2_20270102-100000.csv");
    EXPECT_NE(summary.find("記録: " + nativeUtf8(record)), std::string::npos) << summary;
    EXPECT_TRUE(fs::exists(record));
    // A finished run stores its folder in the settings; the chooser of a later run opens there.
    EXPECT_EQ(readCollectSettings(settingsFile()).folder, nativeUtf8(lesson()));
    // Six files were handed in, but the last count is of the five that could be printed.
    EXPECT_EQ(progress.texts.back(), "回収中 5/5");
    ASSERT_EQ(dialogs.informations.size(), 1u);
    EXPECT_TRUE(dialogs.informations[0].starts_with("印刷しました。")) << dialogs.informations[0];
}

TEST_F(CollectRunTest, FourUpPutsFourPicturesOnAPage) {
    // Four to a page: the five readable pictures fill one page and leave one for the next. The
    // cover stays a page of its own and takes no pictures.
    writeSettings("[回収]\n人数=10\n面付け=4\n");
    EXPECT_EQ(run(lesson()), CollectOutcome::Printed);
    EXPECT_EQ(picturesByPage(), (std::vector<std::vector<int>>{{}, {2, 50, 5, 10}, {99}}));
    // The cover has no pictures and passes as it is; on the other pages each picture needs at
    // least one text.
    for (const PrintedPage &page : printer.jobs[0])
        EXPECT_EQ(page.texts.size() >= page.pictures.size(), true) << "each picture has its own line";
}

// The ways a collection ends without a print: nothing reaches the spooler, and the folder is as it was.
TEST_F(CollectRunTest, EveryWayOutBeforeTheEndPrintsNothing) {
    struct Row {
        const char *what;
        // Changes one thing in the fixture just before the run. A plain function pointer is enough
        // as the lambdas capture nothing.
        void (*arrange)(CollectRunTest &);
        CollectOutcome outcome;
        // How many begun jobs had to be called off. It is 0 for every way out that comes before a
        // job has started.
        int aborted;
    };
    // The two stops differ in where they fall: at 2 the pictures are still being checked and there
    // is no job, at 9 printing has begun and the job must be aborted. A failure on page 3 also
    // aborts, though pages had already been sent, while a job that cannot start leaves nothing to
    // abort.
    const Row rows[] = {
        {"the chooser cancelled", [](CollectRunTest &t) { t.dialogs.chosenFolder.reset(); },
         CollectOutcome::NotPrinted, 0},
        {"the summary cancelled", [](CollectRunTest &t) { t.dialogs.confirmAnswer = false; },
         CollectOutcome::NotPrinted, 0},
        {"the print dialog cancelled", [](CollectRunTest &t) { t.printer.answer = false; },
         CollectOutcome::NotPrinted, 0},
        {"stopped while checking", [](CollectRunTest &t) { t.progress.stopAt = 2; }, CollectOutcome::Stopped,
         0},
        {"stopped while printing", [](CollectRunTest &t) { t.progress.stopAt = 9; }, CollectOutcome::Stopped,
         1},
        {"the printer fails on a page", [](CollectRunTest &t) { t.printer.failAtPage = 3; },
         CollectOutcome::Failed, 1},
        {"the job cannot start",
         [](CollectRunTest &t) { t.printer.failure = "印刷を開始できません (プリンターがありません)。"; },
         CollectOutcome::Failed, 0},
    };
    const auto before = contentsOf(lesson());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Fresh doubles for each row, since their jobs, errors and counts would otherwise add up
        // from one row to the next. The lesson folder is not made anew, so the comparison at the
        // end covers all rows so far.
        dialogs = FakeDialogs();
        dialogs.confirmAnswer = true;
        printer = FakePrinter();
        printer.answer = true;
        progress = FakeProgress();
        row.arrange(*this);
        // Only this row leaves the folder out; with a folder given, the chooser would not be asked
        // and there would be nothing to cancel.
        const bool chooser = std::string(row.what) == "the chooser cancelled";
        EXPECT_EQ(run(chooser ? std::nullopt : std::optional<fs::path>(lesson())), row.outcome);
        EXPECT_TRUE(printer.jobs.empty());
        EXPECT_EQ(printer.aborted, row.aborted);
        // A teacher who sees an error must know whether to look for pages at the printer, so the
        // message has to say that nothing was printed.
        if (row.outcome == CollectOutcome::Failed) {
            ASSERT_EQ(dialogs.errors.size(), 1u);
            EXPECT_NE(dialogs.errors[0].find("何も印刷されていません。"), std::string::npos)
                << dialogs.errors[0];
        }
        EXPECT_EQ(contentsOf(lesson()), before);
    }
}

TEST_F(CollectRunTest, TheChooserOpensAtTheLastFolderCollectedElseTheHandInFolder) {
    // Only the hand-in folder is set and nothing has been collected yet, so the chooser has to
    // fall back on it.
    writeSettings("[提出]\nフォルダ=" + nativeUtf8(lesson()) + "\n");
    run(std::nullopt);
    ASSERT_EQ(dialogs.foldersAsked.size(), 1u);
    EXPECT_EQ(dialogs.foldersAsked[0].first, "回収する提出先フォルダ");
    EXPECT_EQ(dialogs.foldersAsked[0].second, lesson());

    dialogs.chosenFolder = m_root.filePath("3-1");
    fs::create_directories(*dialogs.chosenFolder);
    // The first of these runs collects 3-1 and stores it; the second shows that its chooser opens
    // there, although the hand-in folder is still set. That is the third question in all, index 2.
    run(std::nullopt);
    run(std::nullopt);
    ASSERT_EQ(dialogs.foldersAsked.size(), 3u);
    EXPECT_EQ(dialogs.foldersAsked[2].second, *dialogs.chosenFolder) << "the folder collected last";
}

TEST_F(CollectRunTest, AFolderThatCannotBeReadIsNamedAndNothingIsWritten) {
    EXPECT_EQ(run(m_root.filePath("gone")), CollectOutcome::Failed);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find(nativeUtf8(m_root.filePath("gone"))), std::string::npos)
        << dialogs.errors[0];
    // The run must fail before it leaves any trace: no record or folder for it, and no unreadable
    // folder remembered as the place to open the next chooser at.
    EXPECT_FALSE(fs::exists(backups()));
    EXPECT_FALSE(readCollectSettings(settingsFile()).folder.has_value());
}

} // namespace
} // namespace pravelo
