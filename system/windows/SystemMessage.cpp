/*
 * Turns Windows error codes into UTF-8 text. hresultText() builds on systemMessage() and appends
 * the code in hexadecimal, so both give the same fallback for a code without text.
 */
#include "system/windows/SystemMessage.h"

#include "base/Text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <memory>

namespace pravelo {

namespace {

struct LocalFreer {
    void operator()(wchar_t *text) const { LocalFree(text); }
};

} // namespace

std::string systemMessage(unsigned long error) {
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer; IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreer> owned(buffer);
    // A failed call leaves the buffer null, so the text is empty and the fallback below applies.
    std::u16string text(buffer, buffer + (buffer ? length : 0));
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
        text.pop_back();
    // A code the system has no text for is still worth naming.
    if (text.empty())
        return "Windows error " + std::to_string(error);
    return utf8FromUtf16(text);
}

std::string hresultText(long result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return systemMessage(static_cast<unsigned long>(result)) + " (" + code + ")";
}

} // namespace pravelo
