#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace pravelo {

// The message of a failed write, from the file's full native path and the system's reason.
using WriteFailureText = QString (*)(const QString &fullPath, const QString &reason);

// "ファイル <path> を作成できません。<reason>", the message of a file that cannot be created.
QString fileCreationFailure(const QString &fullPath, const QString &reason);

// Writes data to path through a temporary file in the same folder that is flushed to disk and then renamed
// over path; a file it replaces keeps its permissions. On any failure the temporary file is removed, path is
// left as it was, and AppError is raised with the text `describe` makes.
void writeFileAtomically(const QString &path, const std::uint8_t *data, std::size_t size,
                         WriteFailureText describe = fileCreationFailure);

} // namespace pravelo
