// The lock file: one holder at a time, given back when the holder goes, and a folder that takes no file said
// apart from a lock that is taken.
#include "base/FileLock.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace pravelo {
namespace {

using namespace std::chrono_literals;

TEST(FileLock, OneHolderAtATimeAndGivenBackWhenItGoes) {
    testing::TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / ".lock";
    std::optional<FileLock> first(std::in_place, path, 0ms);
    EXPECT_EQ(first->state(), FileLock::State::Held);
    EXPECT_EQ(FileLock(path, 0ms).state(), FileLock::State::Busy);
    EXPECT_EQ(FileLock(path, 60ms).state(), FileLock::State::Busy) << "tried again until the wait ran out";
    first.reset();
    EXPECT_EQ(FileLock(path, 0ms).state(), FileLock::State::Held);
    EXPECT_TRUE(std::filesystem::exists(path)) << "the file stays for the next holder";
    EXPECT_EQ(FileLock(folder.path() / "missing" / ".lock", 0ms).state(), FileLock::State::Failed);
}

} // namespace
} // namespace pravelo
