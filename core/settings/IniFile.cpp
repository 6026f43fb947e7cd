#include "settings/IniFile.h"

#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "base/Text.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace pravelo {

namespace fs = std::filesystem;

namespace {

std::string cannotWrite(const std::string &fullPath, const std::string &) {
    return fullPath + " に書き込めません";
}

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

// The rename would replace a read-only file too. The platform refuses to write one even for an
// administrator, so a file without any write bit is refused for root as well.
bool mayBeRewritten(const fs::path &path, fs::file_status status) {
    constexpr fs::perms anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((status.permissions() & anyWrite) == fs::perms::none)
        return false;
    // Whether this user may write it: opened for writing, neither created nor cut.
    const std::fstream probe(path, std::ios::in | std::ios::out | std::ios::binary);
    return probe.is_open();
}

} // namespace

IniFile::IniFile(fs::path path, std::string original, std::string readError)
    : m_path(std::move(path)), m_original(std::move(original)), m_readError(std::move(readError)),
      m_bytes(IniBytes::split(m_original)), m_document(IniDocument::parse(m_bytes.text())) {}

IniFile IniFile::read(const fs::path &path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status) || fs::is_directory(status))
        return IniFile(path, {}, {});
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return IniFile(path, {}, systemReason(errno));
    std::string bytes;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer), in.gcount() > 0)
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return IniFile(path, {}, systemReason(errno));
    return IniFile(path, std::move(bytes), {});
}

void IniFile::write() const {
    std::error_code error;
    fs::path fullPath = fs::absolute(m_path, error).lexically_normal();
    if (error)
        fullPath = m_path;
    if (!m_readError.empty())
        throw AppError(nativeUtf8(fullPath) + " を読み込めません。" + m_readError);
    const fs::file_status status = fs::status(fullPath, error);
    if (fs::is_directory(status) || (fs::exists(status) && !mayBeRewritten(fullPath, status)))
        throw AppError(cannotWrite(nativeUtf8(fullPath), {}));
    replaceFileContents(fullPath, m_bytes.join(m_document), m_original, cannotWrite);
}

} // namespace pravelo
