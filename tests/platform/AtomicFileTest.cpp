// The atomic writer under every way a write can fail: the message names the full path and the system's
// reason, the file it would have replaced is whole, and no temporary file is left. The picture and settings
// writers check only their own messages on top of this.
#include "platform/AtomicFile.h"
#include "platform/AppError.h"
#include "qt/support/MountGuard.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace pravelo {
namespace {

using testing::MountGuard;
using testing::readBytes;
using testing::writeBytes;

const QByteArray kOld = "the file as it was before";

QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Writes `size` bytes through the atomic writer; the error text, or empty when it went through. `ahead`:
// all but the first and last 4 KiB go to the file first, as an encoder hands them over.
QString writeError(const QString &path, std::size_t size = 64, bool ahead = false) {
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

QString expectedMessage(const QString &path, int error) {
    return fileCreationFailure(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()),
                               QString::fromLocal8Bit(std::strerror(error)));
}

// Undoes a fault when the row ends; `undo` may be empty.
struct Fault {
    QString skip; // why this row cannot run here, or empty
    int error = 0;
    std::function<void()> undo;
};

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

struct FailureRow {
    const char *name;
    // Prepares the fault in `folder`, which holds the old file "a.bin" (unless the row removes it).
    std::function<Fault(const QString &folder, std::vector<std::unique_ptr<MountGuard>> &mounts)> fault;
    QString target = QStringLiteral("a.bin"); // relative to the folder
    std::size_t size = 64;
    rlim_t sizeLimit = 0; // a file size limit during the write, when not 0
    bool ahead = false;   // most of the data written ahead of the commit
};

void PrintTo(const FailureRow &row, std::ostream *out) {
    *out << row.name;
}

class AtomicFileFailure : public ::testing::TestWithParam<FailureRow> {};

TEST_P(AtomicFileFailure, KeepsTheOldFileLeavesNoTemporaryAndNamesPathAndReason) {
    const FailureRow &row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder of its own, so that a mount over it stays inside the temporary folder.
    const QString folder = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(folder));
    std::vector<std::unique_ptr<MountGuard>> mounts;
    const Fault fault = row.fault(folder, mounts);
    if (!fault.skip.isEmpty())
        GTEST_SKIP() << fault.skip.toStdString();
    const QStringList before = entries(folder);
    const QByteArray old = readBytes(QDir(folder).filePath(QStringLiteral("a.bin")));

    const QString path = QDir(folder).filePath(row.target);
    std::unique_ptr<FileSizeLimit> limit;
    if (row.sizeLimit) {
        limit = std::make_unique<FileSizeLimit>(row.sizeLimit);
        ASSERT_TRUE(limit->isActive());
    }
    const QString error = writeError(path, row.size, row.ahead);
    limit.reset();
    EXPECT_EQ(error, expectedMessage(path, fault.error));
    EXPECT_EQ(entries(folder), before) << "a temporary file was left, or something went";
    EXPECT_EQ(readBytes(QDir(folder).filePath(QStringLiteral("a.bin"))), old);
    if (fault.undo)
        fault.undo();
}

Fault none(int error) {
    return {{}, error, {}};
}

// The old file, and a write that the size limit of its row stops part way.
Fault writeCutOff(const QString &folder, std::vector<std::unique_ptr<MountGuard>> &) {
    writeBytes(QDir(folder).filePath(QStringLiteral("a.bin")), kOld);
    return none(EFBIG);
}

// The old file on a small disk with every block that is left filled.
Fault diskFull(const QString &folder, std::vector<std::unique_ptr<MountGuard>> &mounts) {
    auto mount = std::make_unique<MountGuard>(MountGuard::smallDisk(folder, 64));
    if (!mount->isMounted())
        return Fault{QStringLiteral("no tmpfs here: ") + mount->failure(), 0, {}};
    mounts.push_back(std::move(mount));
    writeBytes(QDir(folder).filePath(QStringLiteral("a.bin")), kOld);
    const int fd = ::open(QFile::encodeName(QDir(folder).filePath(QStringLiteral("filler"))).constData(),
                          O_WRONLY | O_CREAT, 0644);
    char block[4096] = {};
    while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
    }
    while (fd >= 0 && ::write(fd, block, 1) > 0) {
    }
    if (fd >= 0)
        ::close(fd);
    return none(ENOSPC);
}

const FailureRow kFailures[] = {
    {"folder_missing",
     [](const QString &folder, auto &) {
         writeBytes(QDir(folder).filePath(QStringLiteral("a.bin")), kOld);
         return none(ENOENT);
     },
     QStringLiteral("missing/a.bin")},
    {"target_is_a_folder",
     [](const QString &folder, auto &) {
         QDir(folder).mkpath(QStringLiteral("a.bin/inside"));
         return none(EISDIR);
     }},
    {"folder_read_only",
     [](const QString &folder, auto &mounts) {
         writeBytes(QDir(folder).filePath(QStringLiteral("a.bin")), kOld);
         if (::geteuid() != 0) {
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
             return Fault{{}, EACCES, [folder] {
                              QFile::setPermissions(folder,
                                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                          }};
         }
         // Root ignores permission bits, but not a read-only mount.
         auto mount = std::make_unique<MountGuard>(MountGuard::readOnly(folder));
         if (!mount->isMounted())
             return Fault{QStringLiteral("no read-only mount here: ") + mount->failure(), 0, {}};
         mounts.push_back(std::move(mount));
         return none(EROFS);
     }},
    {"write_cut_off", writeCutOff, QStringLiteral("a.bin"), 64 * 1024, 4096},
    {"disk_full", diskFull, QStringLiteral("a.bin"), 16 * 1024},
    {"write_cut_off_while_written_ahead", writeCutOff, QStringLiteral("a.bin"), 64 * 1024, 16384, true},
    {"disk_full_while_written_ahead", diskFull, QStringLiteral("a.bin"), 128 * 1024, 0, true},
};

// Runs written ahead and the rest given at the commit make the file, also when the commit is shorter.
TEST(AtomicFile, BytesWrittenAheadEndUpInTheirPlace) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.jpg"));
    std::vector<std::uint8_t> data(100000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7 + i / 251);
    for (const std::size_t size : {data.size(), std::size_t(50000)}) {
        SCOPED_TRACE(size);
        AtomicFile file(path);
        file.writeAhead(4096, data.data() + 4096, 30000);
        file.writeAhead(34096, data.data() + 34096, 40000);
        file.commit(data.data(), size);
        EXPECT_EQ(readBytes(path), QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(size)));
    }
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("a.jpg")});
}

TEST(AtomicFile, ReplacesTheFileWholeAndKeepsItsPermissions) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    ASSERT_TRUE(writeBytes(path, kOld + kOld));
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, mode));
    EXPECT_EQ(writeError(path, 3), QString());
    EXPECT_EQ(readBytes(path), QByteArray(3, 0x5a));
    EXPECT_EQ(QFileInfo(path).permissions() & QFile::Permissions(0x7077), mode);
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("a.bin")});
}

TEST(AtomicFile, WritesThroughALinkAndKeepsTheLink) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("real.bin")), kOld));
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("real.bin")), dir.filePath(QStringLiteral("link.bin"))));
    EXPECT_EQ(writeError(dir.filePath(QStringLiteral("link.bin")), 3), QString());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("link.bin"))).isSymLink());
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("real.bin"))), QByteArray(3, 0x5a));
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("link.bin"), QStringLiteral("real.bin")}));
}

INSTANTIATE_TEST_SUITE_P(EachFault, AtomicFileFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureRow> &info) { return info.param.name; });

} // namespace
} // namespace pravelo
