#include "win32/platform/Win32Dialogs.h"

#include "base/AppError.h"
#include "system/windows/SystemMessage.h"
#include "win32/platform/WideText.h"

#include <commdlg.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace pravelo {

namespace {

constexpr wchar_t kTitle[] = L"Pravelo";
// Pairs of a name and a pattern, each ended by a null, the list by a second one (the literal's own).
constexpr wchar_t kSaveFilter[] = L"jpg(*.jpg)\0*.jpg\0pmg(*.png)\0*.png\0";
// Room for a long path; the dialog fails rather than cut one.
constexpr DWORD kPathCapacity = 32768;

void messageBox(HWND owner, const std::string &text, UINT icon) {
    if (MessageBoxW(owner, wideFromUtf8(text).c_str(), kTitle, MB_OK | icon) == 0)
        throw AppError(systemMessage(GetLastError()));
}

} // namespace

std::optional<SaveTarget> Win32Dialogs::chooseSaveFile() {
    std::vector<wchar_t> path(kPathCapacity, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_owner;
    dialog.lpstrFilter = kSaveFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = kPathCapacity;
    // A name typed without an extension takes the one of the chosen file type, "jpg" when it has none.
    dialog.lpstrDefExt = L"jpg";
    // Asks before replacing a file, as the Linux edition does; the program's working folder stays as it was.
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) {
        const DWORD failure = CommDlgExtendedError();
        if (failure == 0)
            return std::nullopt; // cancelled
        char code[16];
        std::snprintf(code, sizeof code, "0x%04lX", static_cast<unsigned long>(failure));
        throw AppError(std::string("保存ダイアログを開けません (") + code + ")");
    }
    // The path is wide on Windows: taken as it is, with nothing converted.
    return SaveTarget{std::filesystem::path(path.data()), dialog.nFilterIndex == 2 ? 1 : 0};
}

void Win32Dialogs::information(const std::string &text) {
    messageBox(m_owner, text, MB_ICONINFORMATION);
}

void Win32Dialogs::error(const std::string &text) {
    messageBox(m_owner, text, MB_ICONERROR);
}

} // namespace pravelo
