// Which files at start are a writer's leftovers: only the writers' own temporary names, and only once no
// writer still running can own them.
#include "base/Leftovers.h"
#include "base/AtomicFile.h"
#include "base/Text.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace pravelo {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryFolder;
using testing::writeBytes;

// One row of the name table. The age is handed over with the name, so no file has to exist for
// these cases.
struct NameCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *row;
    std::string name;
    // Negative for a file dated in the future; such a file counts as young.
    std::chrono::seconds age;
    // With a file name here, only temporaries made for that file count. Other old temporaries, the
    // new-file kind included, are then left alone.
    std::string onlyFor;
    bool leftover;
};

class LeftoverName : public ::testing::TestWithParam<NameCase> {};

TEST_P(LeftoverName, IsDecidedByItsShapeAndAge) {
    const NameCase &c = GetParam();
    // The list holds a single entry, so a result that is not empty stands for this very name.
    const std::vector<std::string> found = leftoverNames({{c.name, c.age}}, c.onlyFor);
    EXPECT_EQ(!found.empty(), c.leftover) << c.name;
}

// Two shapes count: a dot, a name, a dot and eight hex digits, or the fixed new-file prefix and
// sixteen lower-case hex digits, both ending in .tmp. Most refused rows are one step away from
// these, such as seven or nine digits instead of eight. Age must exceed ten minutes: exactly 10min
// is refused, 11min is taken.
INSTANTIATE_TEST_SUITE_P(
    Names, LeftoverName,
    ::testing::Values(
        NameCase{"backup_temporary_old", ".20270102-0304.jpg.0a1b2c3d.tmp", 11min, "", true},
        NameCase{"backup_temporary_ten_minutes_is_still_young", ".20270102-0304.jpg.0a1b2c3d.tmp", 10min, "",
                 false},
        NameCase{"backup_temporary_being_written", ".20270102-0304.jpg.0a1b2c3d.tmp", 5s, "", false},
        NameCase{"written_in_the_future_by_a_clock_set_back", ".a.jpg.0a1b2c3d.tmp", -3h, "", false},
        NameCase{"new_file_old", ".pravelo-0123456789abcdef.tmp", 1h, "", true},
        NameCase{"new_file_young", ".pravelo-0123456789abcdef.tmp", 1min, "", false},
        NameCase{"new_file_short_hex", ".pravelo-0123456789abcde.tmp", 1h, "", false},
        NameCase{"new_file_capital_hex", ".pravelo-0123456789ABCDEF.tmp", 1h, "", false},
        NameCase{"japanese_name", ".3年2組5番_山田.png.deadbeef.tmp", 1h, "", true},
        NameCase{"a_picture", "20270102-0304.jpg", 1h, "", false},
        NameCase{"a_picture_named_like_a_temporary_without_the_dot", "a.jpg.0a1b2c3d.tmp", 1h, "", false},
        NameCase{"the_box_note", ".0123456789abcdef.sending", 1h, "", false},
        NameCase{"seven_hex", ".a.jpg.0a1b2c3.tmp", 1h, "", false},
        NameCase{"nine_hex", ".a.jpg.0a1b2c3d4.tmp", 1h, "", false},
        NameCase{"no_name_inside", "..0a1b2c3d.tmp", 1h, "", false},
        NameCase{"someone_elses_tmp", ".cache.tmp", 1h, "", false},
        NameCase{"settings_temporary_beside_the_settings", ".Quorvast.ini.0a1b2c3d.tmp", 1h, "Quorvast.ini",
                 true},
        NameCase{"another_programs_temporary_beside_the_settings", ".other.ini.0a1b2c3d.tmp", 1h,
                 "Quorvast.ini", false},
        NameCase{"new_file_beside_the_settings", ".pravelo-0123456789abcdef.tmp", 1h, "Quorvast.ini", false}),
    [](const auto &info) { return std::string(info.param.row); });

// Each entry that must stay fails one condition: the name, the age, or being a file at all.
TEST(RemoveLeftovers, RemovesOnlyOldTemporaryFilesAndKeepsEverythingElse) {
    TemporaryFolder folder;
    // Taken from the file system's own clock, since last_write_time accepts no other. An hour is
    // well past the ten-minute limit.
    const auto old = std::filesystem::file_time_type::clock::now() - 1h;
    const std::vector<std::string> leftovers = {".a.jpg.0a1b2c3d.tmp", ".pravelo-0123456789abcdef.tmp"};
    // The second name has a temporary's shape and is never set back in time, so its age alone
    // keeps it.
    const std::vector<std::string> kept = {"a.jpg", ".b.jpg.0a1b2c3d.tmp" /* young */,
                                           ".0123456789abcdef.sending"};
    for (const std::string &name : leftovers) {
        writeBytes(folder.path() / name, "half");
        // Set after the write, because writing would make the file young again.
        std::filesystem::last_write_time(folder.path() / name, old);
    }
    for (const std::string &name : kept)
        writeBytes(folder.path() / name, "kept");
    // These two are made old as well, so that only their names can keep them.
    std::filesystem::last_write_time(folder.path() / "a.jpg", old);
    std::filesystem::last_write_time(folder.path() / ".0123456789abcdef.sending", old);
    // An empty folder with a temporary's name: std::filesystem::remove would delete it like a
    // file, so the kind of entry has to be checked first.
    std::filesystem::create_directory(folder.path() / ".c.jpg.0a1b2c3d.tmp");
#ifndef _WIN32
    // Windows' runtime sets no time on a folder.
    std::filesystem::last_write_time(folder.path() / ".c.jpg.0a1b2c3d.tmp", old);
#endif

    // The result counts the files removed, here two.
    EXPECT_EQ(removeLeftovers(folder.path()), leftovers.size());
    for (const std::string &name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(folder.path() / name)) << name;
    for (const std::string &name : kept)
        EXPECT_TRUE(std::filesystem::exists(folder.path() / name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / ".c.jpg.0a1b2c3d.tmp"));
}

// Nothing to clean is no error: the count is zero, and an exception would fail the test.
TEST(RemoveLeftovers, AMissingFolderIsLeftAlone) {
    TemporaryFolder folder;
    EXPECT_EQ(removeLeftovers(folder.path() / "未提出"), 0u);
}

// The names the writers really make are the names taken for leftovers: a writer whose name changed would
// otherwise leave its files behind for good.
TEST(RemoveLeftovers, KnowsTheNamesTheWritersMake) {
    TemporaryFolder folder;
    {
        // Both writers put their temporary file in the folder as soon as they are constructed, so
        // the names can be listed while both are alive.
        AtomicFile file(folder.path() / "20270102-0304.jpg");
        NewFile newFile(folder.path());
        std::vector<LeftoverEntry> entries;
        for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
            entries.push_back({utf8FromPath(entry.path().filename()), 1h});
        // One temporary for each writer; the finished picture's name is not there yet.
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(leftoverNames(entries).size(), 2u);
        // Only the first writer's temporary carries the name of its target, so naming that target
        // drops the other one.
        EXPECT_EQ(leftoverNames(entries, "20270102-0304.jpg").size(), 1u);
    }
}

} // namespace
} // namespace pravelo
