// The job between the folder's reading and the printer: pictures checked before the cover is printed.
#include "collect/CollectJob.h"

#include "base/AppError.h"
#include "base/Text.h"
#include "collect/GradeBook.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace pravelo {
namespace {

// Sorts made-up folder entries with the real classifier and matches them to a class of three seats
// without names. No file exists on disk, so tests using this must pass a decoder of their own.
Collection collectionOf(const std::vector<std::string> &names) {
    std::vector<FolderEntry> entries;
    for (const std::string &name : names)
        entries.push_back(FolderEntry{name, true, 1000, ""});
    ClassList list = ClassList::seats(3);
    return collectPictures(classifyEntries(entries), list, "3-2", "20270102-100000");
}

// One picture for each of the three seats, one with no name given, and one whose name does not
// follow the pattern. The expected counts and page sizes below all rest on these five.
const std::vector<std::string> kFiles = {"3年2組1番_a_20270102-030405.png", "3年2組2番_b_20270102-030405.png",
                                         "3年2組3番_c_20270102-030405.png", "無記名_20270102-030405.png",
                                         "IMG_0001.jpg"};

// A decoder port's double: sizes by file name; a name it does not know is a broken file.
struct FakePictures {
    std::map<std::string, Size> sizes;
    std::vector<std::string> probed;

    Size probe(const std::filesystem::path &file) {
        const std::string name = utf8FromPath(file.filename());
        // Noted before the lookup, so a picture that turns out broken is counted as probed as
        // well.
        probed.push_back(name);
        const auto it = sizes.find(name);
        if (it == sizes.end())
            throw AppError("画像として読めません。");
        return it->second;
    }
};

std::vector<std::string> namesOf(const std::vector<PrintItem> &items) {
    std::vector<std::string> names;
    for (const PrintItem &item : items)
        names.push_back(item.fileName);
    return names;
}

// Two ways to be refused: seat 2's picture is readable but has a side of 20000, which the job
// itself turns down, and the erased name makes the decoder throw, whose message becomes the
// reason.
TEST(CollectJob, RefusedPicturesGoOnTheCoversListBeforeAnythingIsPrinted) {
    FakePictures pictures;
    for (const std::string &name : kFiles)
        pictures.sizes[name] = Size{1080, 1920};
    pictures.sizes["3年2組2番_b_20270102-030405.png"] = Size{20000, 10};
    pictures.sizes.erase("IMG_0001.jpg");
    CollectJob job(std::filesystem::path("/lesson"), collectionOf(kFiles), 1);
    // True means that the check got to its end, not that every picture passed; two are refused
    // here.
    EXPECT_TRUE(job.check([&](const std::filesystem::path &file) { return pictures.probe(file); }));

    EXPECT_EQ(pictures.probed.size(), kFiles.size()) << "every picture is checked";
    const Collection &collection = job.collection();
    ASSERT_EQ(collection.unreadable.size(), 2u);
    EXPECT_EQ(collection.unreadable[0].fileName, "3年2組2番_b_20270102-030405.png");
    EXPECT_TRUE(collection.unreadable[0].reason.starts_with("画像が大きすぎます"))
        << collection.unreadable[0].reason;
    EXPECT_EQ(collection.unreadable[1].fileName, "IMG_0001.jpg");
    EXPECT_EQ(collection.unreadable[1].reason, "画像として読めません。");
    // The seats are indexed from 0, so [1] is seat 2. Its only picture was refused, which turns a
    // seat that had handed in into a missing one.
    EXPECT_TRUE(collection.classes[0].seats[1].missing) << "seat 2 has no readable picture";
    // Each file is counted once: 2 handed in by seats 1 and 3, 1 without a name and 2 unreadable
    // make the 5. The refused picture of seat 2 is not among those handed in.
    EXPECT_EQ(collectionSummary(collection),
              "3年2組: 2人提出 (2枚)、未提出 1人: 2番。無記名 1枚、読めないもの 2枚。印刷しますか?");
}

TEST(CollectJob, ReportsProgressAndStopsWhenAsked) {
    FakePictures pictures;
    for (const std::string &name : kFiles)
        pictures.sizes[name] = Size{10, 10};
    CollectJob job(std::filesystem::path("/lesson"), collectionOf(kFiles), 1);
    std::vector<std::size_t> seen;
    // Progress is told before each picture with the number already done, and its answer decides
    // whether to go on. It says yes at 0 and 1 and no at 2, so two pictures have been read and the
    // check returns false.
    const bool finished = job.check([&](const std::filesystem::path &file) { return pictures.probe(file); },
                                    [&](const CollectProgress &progress) {
                                        seen.push_back(progress.done);
                                        EXPECT_EQ(progress.total, kFiles.size());
                                        return progress.done < 2;
                                    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(pictures.probed.size(), 2u) << "nothing is read after the stop";
}

TEST(CollectJob, PutsPicturesPerPageAndLeavesOutOneThatFailsLate) {
    struct Row {
        const char *what;
        int perPage;
        std::vector<std::size_t> sizes;
    };
    // Five pictures give 2 + 2 + 1 on two-up pages and 4 + 1 on four-up ones; the last page is
    // left partly empty. A number that is no known layout, such as 3, falls back to one a page.
    const Row rows[] = {
        {"one a page", 1, {1, 1, 1, 1, 1}},
        {"two a page, the last alone", 2, {2, 2, 1}},
        {"four a page", 4, {4, 1}},
        {"three counts as one", 3, {1, 1, 1, 1, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The check is not run here, so nothing has been refused and all five pictures go to the
        // pages.
        const CollectJob job(std::filesystem::path("/lesson"), collectionOf(kFiles), row.perPage);
        std::vector<std::size_t> sizes;
        std::vector<std::string> all;
        for (const std::vector<PrintItem> &page : job.picturePages()) {
            sizes.push_back(page.size());
            for (const std::string &name : namesOf(page))
                all.push_back(name);
        }
        EXPECT_EQ(sizes, row.sizes);
        // Joined together, the pages must give the print order again: none lost, repeated or moved
        // by the splitting.
        EXPECT_EQ(all, namesOf(printOrder(job.collection())));
    }

    CollectJob job(std::filesystem::path("/lesson"), collectionOf(kFiles), 4);
    EXPECT_EQ(job.lateFailureText(), "");
    // The second of the page's four pictures throws. The page goes on with the other three, and
    // the job keeps the failure with its reason, because the cover listing the refused pictures
    // comes first and can no longer name it.
    const std::vector<LoadedPicture> loaded =
        job.loadPage(job.picturePages()[0], [](const std::filesystem::path &file) {
            if (utf8FromPath(file.filename()) == "3年2組2番_b_20270102-030405.png")
                throw AppError("途中で切れています。");
            return Image(Size{2, 2});
        });
    EXPECT_EQ(loaded.size(), 3u);
    ASSERT_EQ(job.lateFailures().size(), 1u);
    EXPECT_EQ(job.lateFailures()[0].fileName, "3年2組2番_b_20270102-030405.png");
    EXPECT_EQ(job.lateFailures()[0].reason, "途中で切れています。");
    EXPECT_EQ(job.lateFailureText(),
              "印刷中に読めなかった画像 1枚: 3年2組2番_b_20270102-030405.png (途中で切れています)。");
}

TEST(CollectJob, WritesTheRecordBesideTheBackupsAndNeverIntoTheHandInFolder) {
    testing::TemporaryFolder folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path handIn = folder.filePath("3-2");
    std::filesystem::create_directory(handIn);
    const CollectJob job(handIn, collectionOf(kFiles), 1);
    // BACKUP has not been made by the test, so writing the record has to create it.
    const std::filesystem::path record = job.writeRecord(folder.filePath("BACKUP"));
    EXPECT_EQ(record.parent_path(), folder.filePath("BACKUP"));
    EXPECT_EQ(testing::readBytes(record), gradeBookCsv(job.collection()));
    // One folder spelled three ways. Comparing the paths as text would let the second and third
    // through; the last can be resolved only because BACKUP exists since the record above was
    // written.
    for (const std::filesystem::path &same :
         {handIn, folder.filePath("3-2/."), folder.filePath("BACKUP/../3-2")}) {
        SCOPED_TRACE(utf8FromPath(same));
        EXPECT_THROW(job.writeRecord(same), AppError);
    }
    EXPECT_TRUE(std::filesystem::is_empty(handIn)) << "nothing was written into the hand-in folder";
}

} // namespace
} // namespace pravelo
