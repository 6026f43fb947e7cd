// The 未提出 box: pictures kept locally first, handed into the folder oldest first, never lost and never
// twice.
#include "output/HandInBox.h"

#include "base/AtomicFile.h"
#include "base/FileLock.h"
#include "base/Text.h"
#include "output/HandInName.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/MountGuard.h"
#endif

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pravelo {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::TemporaryFolder;
using testing::writeBytes;

std::vector<std::uint8_t> bytesOf(const std::string &text) {
    return {text.begin(), text.end()};
}

// Every file of a folder by name with its contents, dot names (temporary files) apart.
struct FolderContents {
    std::map<std::string, std::string> pictures;
    // Names only; the tests ask whether such files are left over, not what they hold.
    std::set<std::string> hidden;
};

// The error code overloads do not throw, so a folder that is missing or unreadable gives empty
// contents. An emptiness check alone therefore does not prove that the folder exists.
FolderContents contentsOf(const fs::path &folder) {
    FolderContents contents;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = utf8FromPath(it->path().filename());
        // The box's lock file stays, by design: the next delivery locks it again.
        if (name == HandInBox::kLockName)
            continue;
        if (name.front() == '.')
            contents.hidden.insert(name);
        else
            contents.pictures[name] = readBytes(it->path());
    }
    return contents;
}

class HandInBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        fs::create_directories(handInFolder());
    }
    fs::path handInFolder() const { return m_root.filePath("share"); }
    fs::path outbox() const { return m_root.filePath(pathFromUtf8("未提出")); }
    // Kept in the box, each a second older than the next, as pictures of a lesson are.
    fs::path keep(const std::string &name, const std::string &bytes) {
        // A second picture of the same name would be kept as a.png-2, with the number after the
        // extension, so tests that care about names keep distinct ones or call m_box.keep with
        // their own rule.
        const fs::path kept =
            m_box.keep([&](int n) { return n == 1 ? name : name + "-" + std::to_string(n); }, bytesOf(bytes));
        // The time is set explicitly because files written in quick succession can get equal
        // times, which would leave the delivery order undecided.
        fs::last_write_time(kept, m_time += std::chrono::seconds(1));
        return kept;
    }

    // Declared before m_box, whose initialiser uses it; members are built in this order and
    // destroyed in reverse.
    TemporaryFolder m_root;
    HandInBox m_box{m_root.filePath(pathFromUtf8("未提出"))};
    // Starting an hour back leaves room for 3600 steps of one second before a picture would be
    // dated in the future.
    fs::file_time_type m_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
};

TEST_F(HandInBoxTest, WaitingPicturesGoInOldestFirstUnderTheirNamesNeverReplacingOne) {
    // Kept as b, a, c so that age order differs from name order: a delivery sorted by name would
    // put a.png first and fail below.
    keep("b.png", "second");
    keep("a.png", "first");
    keep("c.png", "third");
    // Takes the name of the third picture, which then has to go in as c-2.png while these contents
    // stay as they are.
    ASSERT_TRUE(writeBytes(handInFolder() / "c.png", "someone else's"));

    const DeliveryReport report = m_box.deliver(handInFolder());

    ASSERT_EQ(report.handedIn.size(), 3u);
    EXPECT_EQ(report.handedIn[0].taken.filename(), "b.png");
    EXPECT_EQ(report.handedIn[1].taken.filename(), "a.png");
    EXPECT_EQ(report.handedIn[2].taken.filename(), "c-2.png");
    EXPECT_EQ(report.waiting, 0u);
    EXPECT_TRUE(report.reason.empty()) << report.reason;
    const FolderContents share = contentsOf(handInFolder());
    EXPECT_EQ(
        share.pictures,
        (std::map<std::string, std::string>{
            {"a.png", "first"}, {"b.png", "second"}, {"c.png", "someone else's"}, {"c-2.png", "third"}}));
    EXPECT_TRUE(share.hidden.empty());
    EXPECT_TRUE(contentsOf(outbox()).pictures.empty());
    EXPECT_TRUE(contentsOf(outbox()).hidden.empty()) << "a note or a temporary file was left";
}

TEST_F(HandInBoxTest, TheFolderAwayKeepsEveryPictureAndBackHandsThemInOnce) {
    keep("a.png", "first");
    keep("b.png", "second");
    // Works only because the folder is still empty: remove fails on a directory with entries.
    fs::remove(handInFolder()); // the share unmounted

    const DeliveryReport away = m_box.deliver(handInFolder());
    EXPECT_TRUE(away.handedIn.empty());
    EXPECT_EQ(away.waiting, 2u);
    EXPECT_FALSE(away.reason.empty()) << "the system's reason is what the user is told";
    EXPECT_EQ(contentsOf(outbox()).pictures.size(), 2u);

    fs::create_directories(handInFolder());
    const DeliveryReport back = m_box.deliver(handInFolder());
    EXPECT_EQ(back.handedIn.size(), 2u);
    EXPECT_EQ(contentsOf(handInFolder()).pictures,
              (std::map<std::string, std::string>{{"a.png", "first"}, {"b.png", "second"}}));
    EXPECT_TRUE(m_box.waiting().empty());
    // The pictures already handed in must have left the box, or this pass would add a-2.png and
    // b-2.png.
    EXPECT_TRUE(m_box.deliver(handInFolder()).handedIn.empty()) << "a second pass handed something in again";
}

TEST_F(HandInBoxTest, TheFolderGoingAwayDuringADeliveryLeavesTheRestWaiting) {
    keep("a.png", "first");
    keep("b.png", "second");
    keep("c.png", "third");
    int asked = 0;
    const fs::path away = m_root.filePath("share-away");
    // Returning false lets the delivery run on, so it is the missing folder that ends it and not
    // the callback. The second call comes once one picture is in, which gives 1 handed in and 2
    // waiting.
    const DeliveryReport report = m_box.deliver(handInFolder(), [&] {
        if (++asked == 2)
            fs::rename(handInFolder(), away); // gone after the first picture
        return false;
    });
    EXPECT_EQ(report.handedIn.size(), 1u);
    EXPECT_EQ(report.waiting, 2u);
    EXPECT_EQ(contentsOf(away).pictures, (std::map<std::string, std::string>{{"a.png", "first"}}));

    // With the folder back under its old path, the next pass must hand in 2 pictures, not 3: a.png
    // arrived before the cut and is not sent again.
    fs::rename(away, handInFolder());
    EXPECT_EQ(m_box.deliver(handInFolder()).handedIn.size(), 2u);
    EXPECT_EQ(
        contentsOf(handInFolder()).pictures,
        (std::map<std::string, std::string>{{"a.png", "first"}, {"b.png", "second"}, {"c.png", "third"}}));
}

// What a crash or a cut connection leaves: the note beside the picture names the temporary file on the share.
TEST_F(HandInBoxTest, ADeliveryCutShortIsFinishedWithoutASecondCopyOrALoss) {
    struct Row {
        const char *what;
        bool renamed;     // whether the rename into the folder was done before the cut
        bool earlierNote; // the note as the earlier version wrote it: named after the picture
    };
    // The rows pair both moments of the cut with both forms of the note, since the recovery has to
    // tell from either form whether the picture had arrived.
    for (const Row row :
         {Row{"cut before the rename", false, false}, Row{"cut after the rename", true, false},
          Row{"earlier note, cut before the rename", false, true},
          Row{"earlier note, cut after the rename", true, true}}) {
        SCOPED_TRACE(row.what);
        // The row before left its a.png here; with that name taken, publish would choose a-2.png
        // and the row would no longer show the intended state.
        fs::remove_all(handInFolder());
        fs::create_directories(handInFolder());
        const fs::path kept = keep("a.png", "picture");
        // Lives outside the block because the path is noted while the NewFile exists, and the
        // block ends the NewFile before the delivery looks at what was left.
        fs::path temporary;
        {
            NewFile file(handInFolder());
            const std::vector<std::uint8_t> bytes = bytesOf("picture");
            file.write(bytes.data(), bytes.size());
            temporary = file.temporaryPath();
            // The earlier note holds only the path of the temporary file. The present one adds a
            // second line with the name meant for the folder, here a.png.
            if (row.earlierNote)
                ASSERT_TRUE(writeBytes(outbox() / ".a.png.sending", utf8FromPath(temporary)));
            else
                ASSERT_TRUE(writeBytes(HandInBox::noteFor(kept), utf8FromPath(temporary) + "\na.png"));
            // After publish the note points at a temporary file that has been renamed away, while
            // a.png is in place. After leave the temporary file is still there and a.png is not.
            if (row.renamed)
                file.publish(
                    [](int n) { return n == 1 ? std::string("a.png") : "a-" + std::to_string(n) + ".png"; });
            else
                file.leave();
        }

        const DeliveryReport report = m_box.deliver(handInFolder());

        ASSERT_EQ(report.handedIn.size(), 1u);
        // The picture counts as handed in by this delivery even when the rename was done before
        // the cut, so its report is not lost.
        EXPECT_EQ(report.handedIn[0].kept, kept);
        const FolderContents share = contentsOf(handInFolder());
        // Comparing the whole map also rules out a second copy, which would appear as a-2.png.
        EXPECT_EQ(share.pictures, (std::map<std::string, std::string>{{"a.png", "picture"}}));
        EXPECT_TRUE(share.hidden.empty()) << "the temporary file stayed on the share";
        EXPECT_TRUE(m_box.waiting().empty());
        EXPECT_TRUE(contentsOf(outbox()).hidden.empty()) << "the note stayed";
    }
}

// The longest names the rule writes, and the box's own numbering on top of them, fit wherever they go: the
// note and the temporary files never lengthen them.
TEST_F(HandInBoxTest, TheLongestNamesTheRuleWritesGoAllTheWayIntoTheFolder) {
    // 200 kana of 3 bytes, 50 emoji of 4 and the 13 bytes of the ending make 813 bytes in UTF-8,
    // far past the 255 that common file systems allow, so the name line cannot be used at full
    // length.
    std::string kanaAndEmoji;
    for (int i = 0; i < 200; ++i)
        kanaAndEmoji += "あ";
    for (int i = 0; i < 50; ++i)
        kanaAndEmoji += "😀";
    kanaAndEmoji += "_長い名前";
    struct Row {
        const char *what;
        std::string nameLine;
    };
    const Row rows[] = {
        {"kana and emoji", kanaAndEmoji},
        {"emoji only",
         [] {
             // 400 bytes in UTF-8 or 200 units in UTF-16, where each emoji is a surrogate pair; a
             // cut inside one would leave broken text.
             std::string text;
             for (int i = 0; i < 100; ++i)
                 text += "😀";
             return text;
         }()},
        {"forbidden characters", std::string(300, '?') + "a:b"},
        {"ascii", std::string(400, 'x')},
        {"template with a long name", "(3)年(2)組(5)番 氏名(" + kanaAndEmoji + ")"},
        {"reserved device name", "CON"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Starts the row with an empty share, so that only the file written below occupies a name.
        fs::remove_all(handInFolder());
        fs::create_directories(handInFolder());
        // The same rule names the pictures in the box and builds the expected names in the folder,
        // so only the number n can differ between the two.
        const auto nameFor = [&](int n) {
            return handInFileName(row.nameLine, "20270102-030405", ".png", n);
        };
        const std::string first = nameFor(1);
        // Taken in the folder by an earlier lesson: the box's first picture goes in numbered.
        ASSERT_TRUE(writeBytes(handInFolder() / pathFromUtf8(first), "earlier"));
        // Two pictures of the same second: the second is numbered in the box already.
        for (const char *bytes : {"one", "two"})
            fs::last_write_time(m_box.keep(nameFor, bytesOf(bytes)), m_time += std::chrono::seconds(1));
        // Confirms that the second picture got its own number in the box instead of replacing the
        // first.
        ASSERT_EQ(m_box.waiting().size(), 2u);

        const DeliveryReport report = m_box.deliver(handInFolder());

        EXPECT_EQ(report.halt, DeliveryHalt::None) << report.reason;
        // The message is evaluated only when the check fails, which means stuck has an entry and
        // front() is valid.
        EXPECT_TRUE(report.stuck.empty()) << report.stuck.front().reason;
        EXPECT_EQ(report.handedIn.size(), 2u);
        const FolderContents share = contentsOf(handInFolder());
        // In the box, "one" has number 1 and "two" number 2. The folder already holds number 1, so
        // they arrive as 2 and 3: numbering starts afresh from the rule and does not add a suffix
        // to the box's name.
        EXPECT_EQ(share.pictures, (std::map<std::string, std::string>{
                                      {first, "earlier"}, {nameFor(2), "one"}, {nameFor(3), "two"}}));
        EXPECT_TRUE(share.hidden.empty());
        EXPECT_TRUE(m_box.waiting().empty());
        EXPECT_TRUE(contentsOf(outbox()).hidden.empty()) << "a note or a temporary file was left";
    }
}

// A name the folder refuses (here: taken, and one character too long to take a number) stays in the box and
// is told of by its name; the pictures after it still go, and the folder is not blamed.
TEST_F(HandInBoxTest, APictureStuckForItsOwnReasonDoesNotHoldBackTheOthers) {
    // 251 characters plus .png make 255, the usual limit for a file name; a number such as -2
    // would make it 257.
    const std::string longest = std::string(251, 'x') + ".png";
    ASSERT_TRUE(writeBytes(handInFolder() / longest, "someone else's"));
    // Fits in the box, where the plain name is free. It is also the oldest picture, so the
    // delivery meets it before the two that must still go in.
    const fs::path stuck = keep(longest, "stuck");
    keep("b.png", "second");
    keep("c.png", "third");

    // The second pass shows that the stuck picture is tried and reported again, and that the other
    // two are not handed in twice.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first delivery" : "the next one");
        const DeliveryReport report = m_box.deliver(handInFolder());
        // A refused name is not a halt: halt speaks for the whole delivery, stuck for single
        // pictures.
        EXPECT_EQ(report.halt, DeliveryHalt::None) << report.reason;
        ASSERT_EQ(report.stuck.size(), 1u);
        EXPECT_EQ(report.stuck[0].kept, stuck);
        EXPECT_FALSE(report.stuck[0].reason.empty());
        EXPECT_EQ(report.waiting, 1u);
        EXPECT_EQ(report.handedIn.size(), pass == 0 ? 2u : 0u);
        const FolderContents share = contentsOf(handInFolder());
        EXPECT_EQ(share.pictures, (std::map<std::string, std::string>{
                                      {longest, "someone else's"}, {"b.png", "second"}, {"c.png", "third"}}));
        EXPECT_TRUE(share.hidden.empty()) << "the refused picture's temporary file stayed";
        EXPECT_EQ(contentsOf(outbox()).pictures, (std::map<std::string, std::string>{{longest, "stuck"}}));
        EXPECT_TRUE(contentsOf(outbox()).hidden.empty()) << "its note stayed";
    }
}

TEST_F(HandInBoxTest, TheCourierTellsOfAStuckPictureOnce) {
    const std::string longest = std::string(251, 'x') + ".png";
    ASSERT_TRUE(writeBytes(handInFolder() / longest, "someone else's"));
    keep(longest, "stuck");
    HandInCourier courier(m_box);
    for (int pass = 0; pass < 2; ++pass) {
        // The delivery runs apart from this thread, so the results are read only after waitIdle; a
        // timeout ends the test there.
        courier.start(handInFolder());
        ASSERT_TRUE(courier.waitIdle(std::chrono::seconds(60)));
        // deliver reports a stuck picture on each pass, as the test above shows, but the courier
        // must pass it on only the first time, so that the user is not told again at every
        // delivery.
        EXPECT_EQ(courier.untoldStuck().size(), pass == 0 ? 1u : 0u);
    }
}

TEST_F(HandInBoxTest, ANoteWhoseShareDoesNotAnswerKeepsThePictureWaiting) {
    keep("a.png", "picture");
    // A note of the earlier form whose temporary file lies in a folder that does not exist.
    // Whether the picture had arrived there cannot be found out, and sending it again could make a
    // second copy.
    ASSERT_TRUE(writeBytes(outbox() / pathFromUtf8(".a.png.sending"),
                           utf8FromPath(m_root.filePath("gone") / ".pravelo-0.tmp")));
    const DeliveryReport report = m_box.deliver(handInFolder());
    EXPECT_TRUE(report.handedIn.empty());
    EXPECT_EQ(report.waiting, 1u);
    // The halt is put down to the folder even though handInFolder() itself is present, because the
    // share named in the note is the one that does not answer.
    EXPECT_EQ(report.halt, DeliveryHalt::Folder);
    EXPECT_FALSE(report.reason.empty());
    EXPECT_TRUE(contentsOf(handInFolder()).pictures.empty());
}

// A connection cut while writing leaves part of a temporary file on the share, without a note.
TEST_F(HandInBoxTest, APartlyWrittenTemporaryFileOnTheShareIsNeverTakenForAPicture) {
    ASSERT_TRUE(writeBytes(handInFolder() / ".pravelo-0123456789abcdef.tmp", "half a pic"));
    keep("a.png", "whole picture");
    const DeliveryReport report = m_box.deliver(handInFolder());
    EXPECT_EQ(report.handedIn.size(), 1u);
    const FolderContents share = contentsOf(handInFolder());
    EXPECT_EQ(share.pictures, (std::map<std::string, std::string>{{"a.png", "whole picture"}}));
    // The delivery must neither publish nor delete a temporary file that no note in its box ties
    // to a picture.
    EXPECT_EQ(share.hidden, (std::set<std::string>{".pravelo-0123456789abcdef.tmp"}))
        << "someone else's file";
}

#ifndef _WIN32
// The share's own faults, as root meets them too: a full disk stops the copy part way, a read-only one at
// once.
TEST_F(HandInBoxTest, AFullOrReadOnlyShareKeepsThePictureAndLeavesNoPartOfItThere) {
    struct Row {
        const char *what;
        // A plain function pointer is enough, as the lambdas in the rows capture nothing.
        testing::MountGuard (*mount)(const fs::path &);
    };
    const Row rows[] = {
        {"full", [](const fs::path &folder) { return testing::MountGuard::smallDisk(folder, 128); }},
        {"read-only", [](const fs::path &folder) { return testing::MountGuard::readOnly(folder); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Made anew for each row and covering the share, so what is written during the mount is
        // separate from the folder beneath it.
        testing::MountGuard mount = row.mount(handInFolder());
        // Skipping returns from the whole test, so the rows after this one do not run either.
        if (!mount.isMounted())
            GTEST_SKIP() << "cannot mount here: " << mount.failure();
        keep("a.png", std::string(512 * 1024, 'x'));
        const DeliveryReport report = m_box.deliver(handInFolder());
        EXPECT_TRUE(report.handedIn.empty());
        EXPECT_EQ(report.waiting, 1u);
        EXPECT_FALSE(report.reason.empty());
        const FolderContents share = contentsOf(handInFolder());
        EXPECT_TRUE(share.pictures.empty());
        EXPECT_TRUE(share.hidden.empty()) << "a torn temporary file stayed";
        EXPECT_TRUE(contentsOf(outbox()).hidden.empty()) << "a note stayed";

        // Uncovers the ordinary writable folder beneath. The same kept picture must now go in at
        // its full size, which shows that the failed attempt did not damage the copy in the box.
        mount.unmount();
        EXPECT_EQ(m_box.deliver(handInFolder()).handedIn.size(), 1u);
        EXPECT_EQ(contentsOf(handInFolder()).pictures.at("a.png").size(), 512u * 1024);
        // Frees the name for the next row, whose picture would otherwise arrive as a-2.png.
        fs::remove(handInFolder() / "a.png");
    }
}
#endif

// Another start of the program delivering from the same box holds its lock: this delivery hands nothing in
// while it runs, and everything once it is over.
TEST_F(HandInBoxTest, TheBoxIsLockedAgainstASecondDeliverer) {
    keep("a.png", "first");
    keep("b.png", "second");
    {
        // The pictures are kept first, so the box folder exists by the time its lock file is
        // opened. A wait of 0 makes this a single try.
        const FileLock other(outbox() / HandInBox::kLockName, std::chrono::milliseconds(0));
        // If the lock were not held here, the checks below would say nothing about locking.
        ASSERT_EQ(other.state(), FileLock::State::Held);
        // No waiting either: the lock belongs to this same thread, which cannot release it while
        // it is inside deliver.
        const DeliveryReport report = m_box.deliver(handInFolder(), {}, std::chrono::milliseconds(0));
        EXPECT_EQ(report.halt, DeliveryHalt::Busy);
        EXPECT_EQ(report.waiting, 2u);
        EXPECT_TRUE(contentsOf(handInFolder()).pictures.empty());
    }
    // The lock went with the block above, so the same call now finds the box free.
    const DeliveryReport report = m_box.deliver(handInFolder(), {}, std::chrono::milliseconds(0));
    EXPECT_EQ(report.halt, DeliveryHalt::None) << report.reason;
    EXPECT_EQ(contentsOf(handInFolder()).pictures,
              (std::map<std::string, std::string>{{"a.png", "first"}, {"b.png", "second"}}));
}

// Two deliverers started at once on one box (a second program, the start and a press): each picture arrives
// once.
TEST_F(HandInBoxTest, TwoDeliverersAtOnceHandEachPictureInOnce) {
    std::map<std::string, std::string> kept;
    for (int i = 0; i < 40; ++i) {
        // Numbers from 100 to 139 have equal width, so the names sort in the order in which the
        // pictures were kept.
        const std::string name = "p" + std::to_string(100 + i) + ".png";
        keep(name, "picture " + std::to_string(i));
        kept[name] = "picture " + std::to_string(i);
    }
    // A separate object on the same folder, as a second program would have, instead of m_box
    // shared between two threads.
    HandInBox second(outbox());
    // The report is dropped because how the pictures divide between the two deliverers depends on
    // timing; only the end state is fixed.
    std::thread other([&] { second.deliver(handInFolder()); });
    m_box.deliver(handInFolder());
    // Joined before the folder is read, as the other delivery may still be running when this one
    // returns.
    other.join();
    // A picture sent twice would show as an extra numbered name, a lost one as a missing entry.
    EXPECT_EQ(contentsOf(handInFolder()).pictures, kept);
    EXPECT_TRUE(m_box.waiting().empty());
}

TEST_F(HandInBoxTest, TheCourierReportsWhatItHandedInAndWhatWaits) {
    const fs::path kept = keep("a.png", "picture");
    HandInCourier courier(m_box);
    courier.start(handInFolder());
    ASSERT_TRUE(courier.waitIdle(std::chrono::seconds(60)));
    // The path returned by keep is the key for asking. This check has to be fatal, since the next
    // line dereferences the optional.
    ASSERT_TRUE(courier.takenFor(kept).has_value());
    EXPECT_EQ(courier.takenFor(kept)->filename(), "a.png");

    const fs::path second = keep("b.png", "picture");
    // remove_all, because the share now holds a.png and a plain remove would fail.
    fs::remove_all(handInFolder());
    courier.start(handInFolder());
    ASSERT_TRUE(courier.waitIdle(std::chrono::seconds(60)));
    EXPECT_FALSE(courier.takenFor(second).has_value());
    ASSERT_TRUE(courier.lastReport().has_value());
    // Only b.png waits: a.png left the box in the first delivery and is not counted again,
    // although the folder it went into is gone.
    EXPECT_EQ(courier.lastReport()->waiting, 1u);
}

} // namespace
} // namespace pravelo
