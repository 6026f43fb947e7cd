/*
 * Tests reading and writing a settings file on disk, in a temporary folder made for each test.
 * Most cases go through writeError(), which reads the file, sets one value, writes, and returns
 * the error message or an empty string; refusal() builds the message to compare it with.
 * Afterwards the bytes and the folder listing are checked, so that a damaged old file or a
 * forgotten temporary one is noticed. The last test needs a user whom permissions really bind and
 * is left out on Windows.
 */
#include "settings/IniFile.h"

#include "base/AppError.h"
#include "base/Text.h"
#include "core/settings/IniTestData.h"
#ifndef _WIN32
#include "support/OrdinaryUser.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pravelo {
namespace {

namespace fs = std::filesystem;
using test::fileBytes;
using test::readBytes;
using test::writeBytes;

// The path is made absolute against the current folder, so this gives the right text for a
// relative path only while the folder that was current during the write still is.
std::string refusal(const fs::path &path) {
    return nativeUtf8(fs::absolute(path).lexically_normal()) + " に書き込めません";
}

// Writes through IniFile and returns the error text, or an empty string when the write went through.
std::string writeError(const fs::path &path, const std::string &name) {
    // Reading stands outside the try block, so only what write() throws becomes a returned
    // message. A file that cannot be read thus has to be reported when it is written, not here.
    IniFile file = IniFile::read(path);
    file.document().setValue(u"氏名セクション", u"氏名文字", utf16FromUtf8(name));
    try {
        file.write();
    } catch (const AppError &error) {
        return error.message();
    }
    return std::string();
}

std::vector<std::string> entries(const fs::path &dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir))
        names.push_back(utf8FromPath(entry.path().filename()));
    // directory_iterator promises no order, so the names are sorted before they are compared with
    // a list.
    std::sort(names.begin(), names.end());
    return names;
}

class IniFileTest : public ::testing::Test {
protected:
    fs::path path(const char *name) const { return m_dir.path() / pathFromUtf8(name); }
    test::TemporaryFolder m_dir;
};

TEST_F(IniFileTest, MissingFileOrFolderReadsAsEmptyDocument) {
    ASSERT_TRUE(fs::create_directory(path("folder.ini")));
    ASSERT_TRUE(writeBytes(path("plain"), "x"));
    // The last path runs through an ordinary file as if it were a folder. The system reports that
    // differently from a missing file, yet it has to read as an empty document too.
    for (const char *name : {"missing.ini", "folder.ini", "missing/Quorvast.ini", "plain/Quorvast.ini"}) {
        SCOPED_TRACE(name);
        const IniFile file = IniFile::read(path(name));
        EXPECT_TRUE(file.document().toText().empty());
        EXPECT_EQ(file.encoding(), systemIniConvention().plain);
    }
}

TEST_F(IniFileTest, WriteCreatesTheSystemsPlainFileAndLeavesNothingElse) {
    EXPECT_EQ(writeError(path("Quorvast.ini"), "山田"), "");
    EXPECT_EQ(readBytes(path("Quorvast.ini")),
              fileBytes(u"[氏名セクション]\r\n氏名文字=山田\r\n", systemIniConvention().plain));
    EXPECT_EQ(entries(m_dir.path()), std::vector<std::string>{"Quorvast.ini"});
}

// On Windows the permissions are only a read-only flag; the file keeps whichever it had.
TEST_F(IniFileTest, WriteKeepsThePermissionsOfTheOldFile) {
    const fs::path ini = path("Quorvast.ini");
    ASSERT_TRUE(writeBytes(ini, "[a]\n"));
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Read back rather than taken from the request above, since a system may store fewer bits than
    // were asked for.
    const fs::perms before = fs::status(ini).permissions();
    EXPECT_EQ(writeError(ini, "x"), "");
    EXPECT_EQ(fs::status(ini).permissions(), before);
    // The old file ends its line with LF, so the added section does too; a new file, as in the
    // test before, gets CR LF.
    EXPECT_EQ(readBytes(ini),
              "[a]\n" + *fileBytes(u"[氏名セクション]\n氏名文字=x\n", systemIniConvention().plain));
}

// These fail for root too, so they run everywhere. How the atomic writer fails (read-only folder, cut-off
// write, full disk) is its own test's table; here only the message is the settings file's own.
TEST_F(IniFileTest, UnwritablePathsGiveTheErrorWithTheFullPath) {
    ASSERT_TRUE(fs::create_directory(path("folder.ini")));
    ASSERT_TRUE(writeBytes(path("plain"), "x"));
    ASSERT_TRUE(writeBytes(path("readonly.ini"), "[a]\r\n"));
    fs::permissions(path("readonly.ini"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The target is a folder, its parent is missing, its parent is an ordinary file, or the file
    // itself is read-only: four different failures, one message.
    for (const char *name : {"folder.ini", "missing/Quorvast.ini", "plain/Quorvast.ini", "readonly.ini"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(writeError(path(name), "x"), refusal(path(name)));
    }
    EXPECT_TRUE(fs::is_directory(path("folder.ini")));
    EXPECT_EQ(readBytes(path("plain")), "x");
    EXPECT_EQ(readBytes(path("readonly.ini")), "[a]\r\n");
    // The list has no "missing" entry: a failed write does not create the folder it lacked.
    EXPECT_EQ(entries(m_dir.path()), (std::vector<std::string>{"folder.ini", "plain", "readonly.ini"}));
}

TEST_F(IniFileTest, RelativePathIsReportedInFull) {
    const fs::path previous = fs::current_path();
    fs::current_path(m_dir.path());
    const std::string error = writeError(pathFromUtf8("missing/Quorvast.ini"), "x");
    // The current folder belongs to the whole process, so it is put back before anything is
    // checked. From here on refusal() would resolve the relative path against the wrong folder,
    // which is why the expected text is built from m_dir.
    fs::current_path(previous);
    EXPECT_EQ(error, nativeUtf8(m_dir.path() / "missing" / "Quorvast.ini") + " に書き込めません");
}

#ifndef _WIN32
// As an ordinary user: a read-only folder takes no temporary file, so a writable settings file in it is
// rewritten in place; an unreadable one is never replaced by a file holding only the three keys.
TEST_F(IniFileTest, ReadOnlyFolderAndUnreadableFileAsAnOrdinaryUser) {
    using fs::perms;
    const fs::path folder = path("program");
    ASSERT_TRUE(fs::create_directories(folder));
    const fs::path ini = folder / "Quorvast.ini";
    const fs::path locked = folder / "locked.ini";
    const fs::path readOnly = folder / "readonly.ini";
    const std::string old = "; teacher\r\n[rote]\r\nkaiten=0\r\n";
    ASSERT_TRUE(writeBytes(ini, old) && writeBytes(locked, old) && writeBytes(readOnly, old));
    // The handover comes before the modes, because the owner bits set below are meant for the
    // ordinary user.
    ASSERT_TRUE(testing::giveToOrdinaryUser(m_dir.path()));
    fs::permissions(m_dir.path(), perms::owner_all | perms::others_exec);
    fs::permissions(locked, perms::owner_write);
    fs::permissions(readOnly, perms::owner_read);
    fs::permissions(folder, perms::owner_read | perms::owner_exec);

    // The three results come back as one string, each message closed by a bar, so that an empty
    // message still counts.
    const std::optional<std::string> errors = testing::runAsOrdinaryUser([&] {
        std::string messages;
        for (const fs::path &file : {ini, locked, readOnly})
            messages += writeError(file, "山田") + '|';
        return messages;
    });
    // Restored before the first ASSERT can leave the test. The locked file needs its read bit
    // again for the comparison of its bytes below.
    fs::permissions(folder, perms::owner_all);
    fs::permissions(locked, perms::owner_read | perms::owner_write);
    ASSERT_TRUE(errors);
    std::vector<std::string> messages;
    // Takes the text before each bar: "|A|B|" gives "", "A" and "B", in the order ini, locked,
    // readOnly.
    for (std::size_t start = 0, bar; (bar = errors->find('|', start)) != std::string::npos; start = bar + 1)
        messages.push_back(errors->substr(start, bar - start));
    ASSERT_EQ(messages.size(), 3u);

    EXPECT_EQ(messages[0], "");
    EXPECT_EQ(readBytes(ini), old + "[氏名セクション]\r\n氏名文字=山田\r\n");
    EXPECT_TRUE(messages[1].starts_with(nativeUtf8(locked) + " を読み込めません。")) << messages[1];
    EXPECT_EQ(readBytes(locked), old);
    EXPECT_EQ(messages[2], refusal(readOnly));
    EXPECT_EQ(readBytes(readOnly), old);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"Quorvast.ini", "locked.ini", "readonly.ini"}));
}
#endif

} // namespace
} // namespace pravelo
