// The atomic writer under every way a write can fail: the message names the full path and the system's
// reason, the file it would have replaced is whole, and no temporary file is left. The picture and settings
// writers check only their own messages on top of this.
#include "base/AtomicFile.h"
#include "base/AppError.h"
#include "base/Text.h"
#include "support/ErrorOf.h"
#include "support/FileBytes.h"
#include "support/SystemReason.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <thread>
#else
#include "support/MountGuard.h"
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace pravelo {
namespace {

using testing::errorOf;
using testing::readBytes;
using testing::SystemError;
using testing::TemporaryFolder;
using testing::writeBytes;

const std::string kOld = "the file as it was before";

std::vector<std::string> entries(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(utf8FromPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Writes `size` bytes through the atomic writer; the error text, or empty when it went through. `ahead`:
// all but the first and last 4 KiB go to the file first, as an encoder hands them over.
std::string writeError(const std::filesystem::path &path, std::size_t size = 64, bool ahead = false) {
    const std::vector<std::uint8_t> data(size, 0x5a);
    try {
        if (ahead && size > 8192) {
            AtomicFile file(path);
            const std::size_t middle = (size - 8192) / 2;
            file.writeAhead(4096, data.data() + 4096, middle);
            file.writeAhead(4096 + middle, data.data() + 4096 + middle, size - 8192 - middle);
            file.commit(data.data(), data.size());
        } else {
            writeFileAtomically(path, data.data(), data.size());
        }
    } catch (const AppError &error) {
        return error.message();
    }
    return {};
}

std::string expectedMessage(const std::filesystem::path &path, SystemError error) {
    return fileCreationFailure(nativeUtf8(std::filesystem::absolute(path)), testing::systemReason(error));
}

// A fault made for one row. `errors`: the system's codes the failure may be reported with (some faults
// give one of a few, as the system decides); `undo` may be empty.
struct Fault {
    std::string skip; // why this row cannot run here, or empty
    std::vector<SystemError> errors;
    std::function<void()> undo;
};

#ifndef _WIN32
using Mounts = std::vector<std::unique_ptr<testing::MountGuard>>;

// A file size limit makes write() stop part way, as a device that fails does; it binds root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    bool isActive() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
    bool m_active = false;
};
#else
struct Mounts {};
#endif

struct FailureRow {
    const char *name;
    // Prepares the fault in `folder`, which holds the old file "a.bin" (unless the row removes it).
    std::function<Fault(const std::filesystem::path &folder, Mounts &mounts)> fault;
    const char *target = "a.bin"; // relative to the folder
    std::size_t size = 64;
    std::uint64_t sizeLimit = 0; // a file size limit during the write, when not 0 (POSIX)
    bool ahead = false;          // most of the data written ahead of the commit
};

void PrintTo(const FailureRow &row, std::ostream *out) {
    *out << row.name;
}

class AtomicFileFailure : public ::testing::TestWithParam<FailureRow> {};

TEST_P(AtomicFileFailure, KeepsTheOldFileLeavesNoTemporaryAndNamesPathAndReason) {
    const FailureRow &row = GetParam();
    TemporaryFolder dir;
    ASSERT_TRUE(dir.isValid());
    // A folder of its own, so that a mount over it stays inside the temporary folder.
    const std::filesystem::path folder = dir.filePath("target");
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    Mounts mounts;
    const Fault fault = row.fault(folder, mounts);
    if (!fault.skip.empty())
        GTEST_SKIP() << fault.skip;
    const std::vector<std::string> before = entries(folder);
    const std::string old = readBytes(folder / "a.bin");

    const std::filesystem::path path = folder / row.target;
#ifndef _WIN32
    std::unique_ptr<FileSizeLimit> limit;
    if (row.sizeLimit) {
        limit = std::make_unique<FileSizeLimit>(rlim_t(row.sizeLimit));
        ASSERT_TRUE(limit->isActive());
    }
#endif
    const std::string error = writeError(path, row.size, row.ahead);
#ifndef _WIN32
    limit.reset();
#endif
    std::vector<std::string> expected;
    for (const SystemError code : fault.errors)
        expected.push_back(expectedMessage(path, code));
    EXPECT_NE(std::find(expected.begin(), expected.end(), error), expected.end())
        << "message: " << error << "\nexpected: " << expected.front();
    EXPECT_EQ(entries(folder), before) << "a temporary file was left, or something went";
    EXPECT_EQ(readBytes(folder / "a.bin"), old);
    if (fault.undo)
        fault.undo();
}

Fault none(SystemError error) {
    return {{}, {error}, {}};
}

#ifndef _WIN32
// The old file, and a write that the size limit of its row stops part way.
Fault writeCutOff(const std::filesystem::path &folder, Mounts &) {
    writeBytes(folder / "a.bin", kOld);
    return none(EFBIG);
}

// The old file on a small disk with every block that is left filled.
Fault diskFull(const std::filesystem::path &folder, Mounts &mounts) {
    auto mount = std::make_unique<testing::MountGuard>(testing::MountGuard::smallDisk(folder, 64));
    if (!mount->isMounted())
        return Fault{"no tmpfs here: " + mount->failure(), {}, {}};
    mounts.push_back(std::move(mount));
    writeBytes(folder / "a.bin", kOld);
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    char block[4096] = {};
    while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
    }
    while (fd >= 0 && ::write(fd, block, 1) > 0) {
    }
    if (fd >= 0)
        ::close(fd);
    return none(ENOSPC);
}
#endif

const FailureRow kFailures[] = {
    {"folder_missing",
     [](const std::filesystem::path &folder, Mounts &) {
         writeBytes(folder / "a.bin", kOld);
         return none(testing::kMissingFolderError);
     },
     "missing/a.bin"},
    {"target_is_a_folder",
     [](const std::filesystem::path &folder, Mounts &) {
         std::filesystem::create_directories(folder / "a.bin" / "inside");
#ifdef _WIN32
         return none(ERROR_ACCESS_DENIED);
#else
         return none(EISDIR);
#endif
     }},
#ifndef _WIN32
    {"folder_read_only",
     [](const std::filesystem::path &folder, Mounts &mounts) {
         writeBytes(folder / "a.bin", kOld);
         if (::geteuid() != 0) {
             using std::filesystem::perms;
             std::filesystem::permissions(folder, perms::owner_read | perms::owner_exec);
             return Fault{{}, {EACCES}, [folder] {
                              std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
                          }};
         }
         // Root ignores permission bits, but not a read-only mount.
         auto mount = std::make_unique<testing::MountGuard>(testing::MountGuard::readOnly(folder));
         if (!mount->isMounted())
             return Fault{"no read-only mount here: " + mount->failure(), {}, {}};
         mounts.push_back(std::move(mount));
         return none(EROFS);
     }},
    {"write_cut_off", writeCutOff, "a.bin", 64 * 1024, 4096},
    {"disk_full", diskFull, "a.bin", 16 * 1024},
    {"write_cut_off_while_written_ahead", writeCutOff, "a.bin", 64 * 1024, 16384, true},
    {"disk_full_while_written_ahead", diskFull, "a.bin", 128 * 1024, 0, true},
#endif
};

// Runs written ahead and the rest given at the commit make the file, also when the commit is shorter.
TEST(AtomicFile, BytesWrittenAheadEndUpInTheirPlace) {
    TemporaryFolder dir;
    const std::filesystem::path path = dir.filePath("a.jpg");
    std::vector<std::uint8_t> data(100000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7 + i / 251);
    for (const std::size_t size : {data.size(), std::size_t(50000)}) {
        SCOPED_TRACE(size);
        AtomicFile file(path);
        file.writeAhead(4096, data.data() + 4096, 30000);
        file.writeAhead(34096, data.data() + 34096, 40000);
        file.commit(data.data(), size);
        EXPECT_EQ(readBytes(path), std::string(reinterpret_cast<const char *>(data.data()), size));
    }
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.jpg"});
}

#ifdef _WIN32
// The old file held open, past the writer's retries, by a program that lets others read and write it but not
// delete or rename it, as a virus scanner or a picture viewer may: the old file stays as it was, and the new
// bytes stay too, under the first free name beside it, which the message gives. A settings write keeps
// nothing: the program still has the values and writes them again.
TEST(AtomicFile, AHeldTargetKeepsTheOldFileAndTheNewBytesBesideIt) {
    TemporaryFolder dir;
    const std::filesystem::path path = dir.filePath("a.bin");
    ASSERT_TRUE(writeBytes(path, kOld));
    ASSERT_TRUE(writeBytes(dir.filePath("a (2).bin"), "someone else's"));
    const HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    const std::string error = writeError(path, 100000, true);
    const std::string settingsError =
        errorOf([&] { replaceFileContents(path, "[rote]\nkaiten=90\n", kOld, fileCreationFailure); });
    CloseHandle(holder);

    const std::string kept = nativeUtf8(std::filesystem::absolute(dir.filePath("a (3).bin")));
    std::vector<std::string> expected;
    for (const SystemError code : {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION})
        expected.push_back(expectedMessage(path, code) + "新しい内容は " + kept + " に保存しました。");
    EXPECT_NE(std::find(expected.begin(), expected.end(), error), expected.end())
        << "message: " << error << "\nexpected: " << expected.front();
    EXPECT_EQ(readBytes(path), kOld);
    EXPECT_EQ(readBytes(dir.filePath("a (2).bin")), "someone else's");
    EXPECT_EQ(readBytes(dir.filePath("a (3).bin")), std::string(100000, 0x5a));

    EXPECT_TRUE(settingsError == expectedMessage(path, ERROR_ACCESS_DENIED) ||
                settingsError == expectedMessage(path, ERROR_SHARING_VIOLATION))
        << settingsError;
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a (2).bin", "a (3).bin", "a.bin"}));
}

// Another program that lets go of the old file while the writer still tries: the new bytes get there.
TEST(AtomicFile, ATargetLetGoOfWithinTheRetriesIsReplaced) {
    TemporaryFolder dir;
    const std::filesystem::path path = dir.filePath("a.bin");
    ASSERT_TRUE(writeBytes(path, kOld));
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // Let go once the writer's temporary file is there, that is, while the write is under way.
    std::thread letGo([&] {
        while (entries(dir.path()).size() < 2)
            Sleep(1);
        Sleep(200);
        CloseHandle(holder);
    });
    EXPECT_EQ(writeError(path, 3), std::string());
    letGo.join();
    EXPECT_EQ(readBytes(path), std::string(3, 0x5a));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.bin"});
}
#else
TEST(AtomicFile, ReplacesTheFileWholeAndKeepsItsPermissions) {
    TemporaryFolder dir;
    const std::filesystem::path path = dir.filePath("a.bin");
    ASSERT_TRUE(writeBytes(path, kOld + kOld));
    using std::filesystem::perms;
    const perms mode = perms::owner_read | perms::owner_write | perms::group_read;
    std::filesystem::permissions(path, mode);
    EXPECT_EQ(writeError(path, 3), std::string());
    EXPECT_EQ(readBytes(path), std::string(3, 0x5a));
    EXPECT_EQ(std::filesystem::status(path).permissions() & perms::all, mode);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.bin"});
}

TEST(AtomicFile, WritesThroughALinkAndKeepsTheLink) {
    TemporaryFolder dir;
    ASSERT_TRUE(writeBytes(dir.filePath("real.bin"), kOld));
    std::filesystem::create_symlink(dir.filePath("real.bin"), dir.filePath("link.bin"));
    EXPECT_EQ(writeError(dir.filePath("link.bin"), 3), std::string());
    EXPECT_TRUE(std::filesystem::is_symlink(dir.filePath("link.bin")));
    EXPECT_EQ(readBytes(dir.filePath("real.bin")), std::string(3, 0x5a));
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"link.bin", "real.bin"}));
}
#endif

INSTANTIATE_TEST_SUITE_P(EachFault, AtomicFileFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureRow> &info) { return info.param.name; });

} // namespace
} // namespace pravelo
