// Replacing a file where the folder takes no new file.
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
#include <string>
#include <vector>

#ifndef _WIN32
#include "support/OrdinaryUser.h"
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace pravelo {
namespace {

using testing::errorOf;
using testing::readBytes;
using testing::writeBytes;

// Passed to replaceFileContents() to build its error text. The plain separator lets a test compare
// path and reason exactly.
std::string message(const std::string &fullPath, const std::string &reason) {
    return fullPath + " | " + reason;
}

// Which file a name stands for: a rename gives the name another one, a rewrite in place does not.
std::uint64_t fileIdentity(const std::filesystem::path &path) {
#ifdef _WIN32
    // Asks for no read or write access and shares everything, since only the file's information is
    // wanted.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    // The index comes in two halves: high 1 and low 2 give 0x100000002. Zero stands for a file
    // that could not be identified.
    return known ? std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow : 0;
#else
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_ino) : 0;
#endif
}

// Gives each test a subfolder of its own, so that permissions can be taken from that folder while
// the temporary one around it stays writable for its owner.
class AtomicFileInPlace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(std::filesystem::create_directory(folder()));
        using std::filesystem::perms;
        // Others may pass through but not list, which is enough to reach a known path below.
        std::filesystem::permissions(m_dir.path(), perms::owner_all | perms::others_exec);
    }
    void TearDown() override {
        // A test may have left the folder read-only, and its contents could not be removed then.
        // The error code overload keeps a failure here from throwing during cleanup.
        std::error_code ignored;
        std::filesystem::permissions(folder(), std::filesystem::perms::owner_all, ignored);
    }
    std::filesystem::path folder() const { return m_dir.filePath("folder"); }
    std::filesystem::path file() const { return folder() / "a.ini"; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder()))
            names.push_back(utf8FromPath(entry.path().filename()));
        // Directory order is unspecified, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TemporaryFolder m_dir;
};

TEST_F(AtomicFileInPlace, AWritableFolderGetsANewFileByRename) {
    ASSERT_TRUE(writeBytes(file(), "old"));
    const std::uint64_t before = fileIdentity(file());
    EXPECT_EQ(errorOf([&] { replaceFileContents(file(), "new contents", "old", message); }), std::string());
    EXPECT_EQ(readBytes(file()), "new contents");
    // A different identity shows that the name now stands for a new file.
    EXPECT_NE(fileIdentity(file()), before);
    EXPECT_EQ(entries(), std::vector<std::string>{"a.ini"});
}

#ifndef _WIN32
// As an ordinary user, in a folder that takes no new files: the file's own bytes are rewritten; cut short by
// a file size limit, the old contents come back.
TEST_F(AtomicFileInPlace, AReadOnlyFolderGetsTheFileRewrittenInPlaceOrLeftAsItWas) {
    ASSERT_TRUE(writeBytes(file(), "old contents"));
    ASSERT_TRUE(testing::giveToOrdinaryUser(m_dir.path()));
    using std::filesystem::perms;
    // Without write permission on the folder no name can be added, renamed or removed in it, but a
    // file already there can still be opened and written.
    std::filesystem::permissions(folder(), perms::owner_read | perms::owner_exec);
    const std::uint64_t before = fileIdentity(file());
    const std::filesystem::path missing = folder() / "missing.ini";

    // The results travel back as one string and are checked outside the callback: three error
    // texts, then the contents after the first write.
    const std::optional<std::string> out = testing::runAsOrdinaryUser([&] {
        std::vector<std::string> errors;
        errors.push_back(errorOf([&] { replaceFileContents(file(), "new", "old contents", message); }));
        // Read at once, because the third call writes to the same file again.
        const std::string afterShortWrite = readBytes(file());
        errors.push_back(errorOf([&] { replaceFileContents(missing, "x", {}, message); }));
        // Past the limit the write fails half-way; the limit binds only this child.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process. 4096 bytes cut the 10000 short yet leave room to put the three old ones back.
        const rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        errors.push_back(
            errorOf([&] { replaceFileContents(file(), std::string(10000, 'x'), "new", message); }));
        return errors[0] + '\n' + errors[1] + '\n' + errors[2] + '\n' + afterShortWrite;
    });
    ASSERT_TRUE(out);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = out->find('\n', start);
        // For the last piece end is npos, and substr() cuts the huge length down to what is left.
        // An empty error still yields an empty line, so the positions hold.
        lines.push_back(out->substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Stops here on a wrong count, before the lines are indexed.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string());
    EXPECT_EQ(lines[3], "new");
    // With no existing file to rewrite, the refusal to create one is what gets reported.
    EXPECT_EQ(lines[1], message(nativeUtf8(missing), testing::systemReason(EACCES)));
    EXPECT_EQ(lines[2], message(nativeUtf8(file()), testing::systemReason(EFBIG)));
    EXPECT_EQ(readBytes(file()), "new");
    // The same identity after a success and a failed write shows that the file was never swapped
    // for another.
    EXPECT_EQ(fileIdentity(file()), before);
    EXPECT_EQ(entries(), std::vector<std::string>{"a.ini"});
}
#endif

} // namespace
} // namespace pravelo
