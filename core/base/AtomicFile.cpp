#include "base/AtomicFile.h"

// What every system's writer shares; the writing itself is in platform/linux and platform/windows.
namespace pravelo {

std::string fileCreationFailure(const std::string &fullPath, const std::string &reason) {
    return "ファイル " + fullPath + " を作成できません。" + reason;
}

void writeFileAtomically(const std::filesystem::path &path, const std::uint8_t *data, std::size_t size,
                         WriteFailureText describe) {
    AtomicFile(path).commit(data, size, describe);
}

} // namespace pravelo
