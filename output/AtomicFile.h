#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace pravelo {

// Writes data to path through a temporary file in the same folder that is flushed to disk and then renamed
// over path. On any failure the temporary file is removed, path is left as it was, and AppError is raised
// naming path and the system's reason.
void writeFileAtomically(const QString &path, const std::uint8_t *data, std::size_t size);

} // namespace pravelo
