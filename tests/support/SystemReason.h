#pragma once

// The system's reason for an error code as the core's messages give it (UTF-8), and the codes the tests
// provoke, per system.
#include <string>

#ifdef _WIN32
#include "system/windows/SystemMessage.h"
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "base/Text.h"
#include <cerrno>
#include <cstring>
#endif

namespace pravelo::testing {

#ifdef _WIN32
using SystemError = unsigned long; // GetLastError()
inline std::string systemReason(SystemError error) {
    return systemMessage(error);
}
inline constexpr SystemError kMissingFolderError = ERROR_PATH_NOT_FOUND;
#else
using SystemError = int; // errno
inline std::string systemReason(SystemError error) {
    return utf8FromUtf16(utf16FromUtf8(std::strerror(error)));
}
inline constexpr SystemError kMissingFolderError = ENOENT;
#endif

} // namespace pravelo::testing
