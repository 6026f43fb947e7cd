// Another program of the desktop putting text on the clipboard, as an editor would, then waiting for the next
// program to put text there. Says "served" once its text is there, then "text:" and the text the next program
// put (UTF-8, in hex), and ends. Both sides are Windows programs, so no X program's copy that Wine takes in
// late can come between them.
//   clipboard_text.exe HEX     the text to put, as UTF-8 in hex
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string fromHex(const wchar_t *hex) {
    std::string bytes;
    const auto nibble = [](wchar_t c) { return c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10; };
    for (; hex[0] && hex[1]; hex += 2)
        bytes.push_back(static_cast<char>(nibble(hex[0]) * 16 + nibble(hex[1])));
    return bytes;
}

std::wstring fromUtf8(const std::string &bytes) {
    std::wstring text(bytes.size(), L'\0');
    text.resize(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                    static_cast<int>(text.size())));
    return text;
}

std::string toUtf8(const std::wstring &text) {
    std::string bytes(text.size() * 4, '\0');
    bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                                     static_cast<int>(bytes.size()), nullptr, nullptr));
    return bytes;
}

// Another program may have the clipboard open for a moment.
bool open(HWND owner) {
    for (int i = 0; i < 200; ++i) {
        if (OpenClipboard(owner))
            return true;
        Sleep(25);
    }
    return false;
}

bool put(HWND owner, const std::wstring &text) {
    if (!open(owner))
        return false;
    EmptyClipboard();
    const SIZE_T size = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    bool done = false;
    if (memory) {
        std::memcpy(GlobalLock(memory), text.c_str(), size);
        GlobalUnlock(memory);
        done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        if (!done)
            GlobalFree(memory);
    }
    CloseClipboard();
    return done;
}

// The clipboard's text, if it has any.
bool take(HWND owner, std::wstring &text) {
    if (!open(owner))
        return false;
    bool found = false;
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *chars = static_cast<const wchar_t *>(GlobalLock(memory))) {
            text.assign(chars, wcsnlen(chars, GlobalSize(memory) / sizeof(wchar_t)));
            found = true;
            GlobalUnlock(memory);
        }
    }
    CloseClipboard();
    return found;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: clipboard_text HEX\n");
        return 2;
    }
    const HWND owner =
        CreateWindowW(L"STATIC", L"clipboard_text", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!owner || !put(owner, fromUtf8(fromHex(argv[1])))) {
        std::fprintf(stderr, "clipboard_text: cannot put the text on the clipboard (error %lu)\n",
                     GetLastError());
        return 1;
    }
    DWORD seen = GetClipboardSequenceNumber();
    std::printf("served\n");
    std::fflush(stdout);
    // Whoever started it ends it; this is only against one left behind.
    for (int waited = 0; waited < 10 * 60 * 1000; waited += 20) {
        Sleep(20);
        const DWORD now = GetClipboardSequenceNumber();
        if (now == seen)
            continue;
        seen = now;
        std::wstring text;
        if (GetClipboardOwner() == owner || !take(owner, text))
            continue;
        std::printf("text:");
        for (const unsigned char byte : toUtf8(text))
            std::printf("%02x", byte);
        std::printf("\n");
        std::fflush(stdout);
        DestroyWindow(owner);
        return 0;
    }
    return 1;
}
