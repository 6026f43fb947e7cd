#include "win32/platform/Win32Dialogs.h"

#include "base/AppError.h"
#include "system/windows/SystemMessage.h"
#include "win32/platform/WideText.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shobjidl.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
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

namespace {

template <typename T> struct ComReleaser {
    void operator()(T *pointer) const { pointer->Release(); }
};
template <typename T> using ComPtr = std::unique_ptr<T, ComReleaser<T>>;

struct TaskMemFreer {
    void operator()(wchar_t *text) const { CoTaskMemFree(text); }
};

[[noreturn]] void failFolderChooser(HRESULT result) {
    throw AppError("フォルダを選ぶダイアログを開けません。" +
                   systemMessage(static_cast<unsigned long>(result)));
}

constexpr int kChooseFolder = 101;
constexpr int kNoFolder = 102;

// The system's folder chooser, opening at `start` when it is there; nothing when cancelled.
std::optional<std::filesystem::path> pickFolder(HWND owner, const std::wstring &title,
                                                const std::filesystem::path &start) {
    IFileOpenDialog *raw = nullptr;
    if (const HRESULT result =
            CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&raw));
        FAILED(result))
        failFolderChooser(result);
    const ComPtr<IFileOpenDialog> dialog(raw);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
    dialog->SetTitle(title.c_str());
    if (!start.empty()) {
        IShellItem *folder = nullptr;
        // A share that is away is no reason not to choose another.
        if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
            dialog->SetFolder(folder);
            folder->Release();
        }
    }
    const HRESULT shown = dialog->Show(owner);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return std::nullopt;
    if (FAILED(shown))
        failFolderChooser(shown);
    IShellItem *item = nullptr;
    if (const HRESULT result = dialog->GetResult(&item); FAILED(result))
        failFolderChooser(result);
    const ComPtr<IShellItem> chosen(item);
    wchar_t *path = nullptr;
    if (const HRESULT result = chosen->GetDisplayName(SIGDN_FILESYSPATH, &path); FAILED(result))
        failFolderChooser(result);
    const std::unique_ptr<wchar_t, TaskMemFreer> owned(path);
    return std::filesystem::path(owned.get());
}

} // namespace

std::optional<std::filesystem::path> Win32Dialogs::chooseHandInFolder(const std::filesystem::path &current) {
    // A student or a teacher meets the two ways out first, in words, before the system's chooser.
    const std::wstring content = current.empty() ? std::wstring(L"提出先フォルダはまだありません。")
                                                 : L"いまの提出先フォルダ: " + current.wstring();
    const TASKDIALOG_BUTTON buttons[] = {{kChooseFolder, L"フォルダを選ぶ"},
                                         {kNoFolder, L"保存ダイアログに戻す"}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = m_owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_USE_COMMAND_LINKS;
    config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
    config.pszWindowTitle = kTitle;
    config.pszMainInstruction = L"ファイル保存モードで押したときの画像の提出先";
    config.pszContent = content.c_str();
    config.cButtons = UINT(std::size(buttons));
    config.pButtons = buttons;
    config.nDefaultButton = kChooseFolder;
    int pressed = 0;
    if (const HRESULT result = TaskDialogIndirect(&config, &pressed, nullptr, nullptr); FAILED(result))
        failFolderChooser(result);
    if (pressed == kNoFolder)
        return std::filesystem::path();
    if (pressed != kChooseFolder)
        return std::nullopt;

    return pickFolder(m_owner, L"提出先フォルダ", current);
}

std::optional<std::filesystem::path> Win32Dialogs::chooseFolder(const std::string &title,
                                                                const std::filesystem::path &start) {
    return pickFolder(m_owner, wideFromUtf8(title), start);
}

bool Win32Dialogs::confirm(const std::string &text) {
    const int pressed =
        MessageBoxW(m_owner, wideFromUtf8(text).c_str(), kTitle, MB_OKCANCEL | MB_ICONQUESTION);
    if (pressed == 0)
        throw AppError(systemMessage(GetLastError()));
    return pressed == IDOK;
}

void Win32Dialogs::information(const std::string &text) {
    messageBox(m_owner, text, MB_ICONINFORMATION);
}

void Win32Dialogs::error(const std::string &text) {
    messageBox(m_owner, text, MB_ICONERROR);
}

} // namespace pravelo
