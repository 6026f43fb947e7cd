// The Windows program: the strip and its About window over Win32, the core's ports over GDI, the common
// dialogs, the clipboard and WIC. Per-monitor DPI awareness and the common controls 6 come from the
// manifest in the resources.

#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "base/Text.h"
#include "capture/ClockText.h"
#include "capture/CommandLine.h"
#include "capture/ErrorHandler.h"
#include "check/CheckCommand.h"
#include "collect/CollectRun.h"
#include "ports/ImageDecoder.h"
#include "ports/ImageEncoder.h"
#include "settings/Settings.h"
#include "system/windows/SystemMessage.h"
#include "win32/app/StandardPlaces.h"
#include "win32/platform/GdiPrinter.h"
#include "win32/platform/GdiScreenSource.h"
#include "win32/platform/ProgramFacts.h"
#include "win32/platform/WideText.h"
#include "win32/platform/Win32Clipboard.h"
#include "win32/platform/Win32Dialogs.h"
#include "win32/platform/Win32ProgressWindow.h"
#include "win32/ui/CheckWindow.h"
#include "win32/ui/Unit1.h"
#include "win32/ui/Unit2.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The save dialog and WIC want COM on the window's thread, in a single-threaded apartment.
class ComApartment {
public:
    ComApartment() {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(result))
            throw pravelo::AppError(pravelo::systemMessage(static_cast<unsigned long>(result)));
    }
    ~ComApartment() { CoUninitialize(); }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
};

// The arguments after the program's name, UTF-8.
std::vector<std::string> commandArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(pravelo::utf8FromWide(list[i]));
    LocalFree(list);
    return arguments;
}

// Standard output as it was given: a file or a pipe gets UTF-8 bytes; otherwise the console the program was
// started from (a GUI program has none of its own) gets the text itself.
void writeOut(const std::string &text, DWORD which) {
    const HANDLE given = GetStdHandle(which);
    DWORD mode = 0;
    DWORD written = 0;
    if (given && given != INVALID_HANDLE_VALUE && !GetConsoleMode(given, &mode)) {
        WriteFile(given, text.data(), DWORD(text.size()), &written, nullptr);
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return; // started without a console: the file, when asked for, has the report
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return;
    std::wstring wide;
    for (const wchar_t c : pravelo::wideFromUtf8(text)) {
        if (c == L'\n')
            wide += L'\r';
        wide += c;
    }
    WriteConsoleW(console, wide.data(), DWORD(wide.size()), &written, nullptr);
    CloseHandle(console);
}

// `Pravelo.exe /check [FILE]`: no window; the report on standard output (and in FILE), the status for
// scripts.
int runCheckCommand(const pravelo::CheckCommand &command) {
    using namespace pravelo;
    if (!command.error.empty()) {
        writeOut("Pravelo: " + command.error + "\n", STD_ERROR_HANDLE);
        return 2;
    }
    const ComApartment com;
    const ProgramPlaces places = chooseProgramPlaces(standardPlaceCandidates(), /*seed=*/false);
    const StoredSettings settings = readSettings(places.settingsFile);
    GdiScreenSource screen;
    GdiPrinter printer;
    CheckServices services{screen, printer, systemFileProbe()};
    const CheckReport report = runSelfCheck(
        {places.settingsFile, places.backupFolder, pathFromUtf8(settings.handInFolder.value_or(""))},
        programFacts(), services, std::nullopt);
    const std::string text = report.text();
    writeOut(text, STD_OUTPUT_HANDLE);
    if (!command.reportFile.empty()) {
        try {
            writeFileAtomically(pathFromUtf8(command.reportFile),
                                reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
        } catch (const AppError &error) {
            writeOut("Pravelo: 結果をファイルに保存できません。" + error.message() + "\n", STD_ERROR_HANDLE);
            return 1;
        }
    }
    return report.exitStatus();
}

// A later start: the running strip is asked to come forward (it may still be starting: its window is waited
// for a moment). The starting program may hand the foreground on; the running one could not take it.
void raiseRunningStrip() {
    const ULONGLONG until = GetTickCount64() + 5000;
    HWND strip = nullptr;
    while (!(strip = pravelo::TForm1::findRunning()) && GetTickCount64() < until)
        Sleep(50);
    if (!strip)
        return;
    DWORD process = 0;
    GetWindowThreadProcessId(strip, &process);
    AllowSetForegroundWindow(process);
    PostMessageW(strip, pravelo::TForm1::raiseMessage(), 0, 0);
}

// The teacher's side: a lesson's hand-in folder collected and printed, with no strip.
int collect(HINSTANCE instance, const std::optional<std::filesystem::path> &folder,
            pravelo::Win32Dialogs &dialogs, pravelo::ErrorHandler &errors) {
    using namespace pravelo;
    const ProgramPlaces places = chooseProgramPlaces(standardPlaceCandidates());
    if (!places.problem.empty())
        errors.show(places.problem);
    GdiPrinter printer;
    Win32ProgressWindow progress(instance);
    const std::unique_ptr<ImageDecoder> decoder = makeSystemImageDecoder();
    CollectServices services{dialogs,
                             printer,
                             progress,
                             [&](const std::filesystem::path &file) { return decoder->probe(file); },
                             [&](const std::filesystem::path &file) { return decoder->decode(file); },
                             places.settingsFile,
                             places.backupFolder};
    return runCollection(services, folder, clockText(localTimeNow())) == CollectOutcome::Failed ? 1 : 0;
}

int run(HINSTANCE instance, int showCommand, pravelo::Win32Dialogs &dialogs, pravelo::ErrorHandler &errors) {
    using namespace pravelo;
    // Until the strip is gone; a failure after it is shown without an owner.
    struct OwnerReset {
        Win32Dialogs &dialogs;
        ~OwnerReset() { dialogs.setOwner(nullptr); }
    } ownerReset{dialogs};
    const ComApartment com;
    const INITCOMMONCONTROLSEX controls{sizeof controls,
                                        ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    if (!InitCommonControlsEx(&controls))
        throw AppError(systemMessage(GetLastError()));

    const StartRequest request = parseCommandLine(commandArguments());
    if (request.mode == StartMode::Collect)
        return collect(instance, request.folder, dialogs, errors);

    const ProgramPlaces places = chooseProgramPlaces(standardPlaceCandidates());
    GdiScreenSource screen;
    GdiPrinter printer;
    const std::unique_ptr<ImageEncoder> encoder = makeSystemImageEncoder();
    Win32Clipboard clipboard(*encoder);

    TForm2 about(instance, errors);
    CheckWindow check(instance, errors);
    TForm1 form(instance, Form1Services{StripServices{Ports{screen, dialogs, clipboard, printer, *encoder},
                                                      places.settingsFile, places.backupFolder},
                                        screen, &about, &check});
    dialogs.setOwner(form.handle());
    printer.setOwner(form.handle());
    clipboard.setOwner(form.handle());
    form.show(showCommand);
    if (!places.problem.empty())
        form.strip().errors().show(places.problem);

    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0)
            return int(message.wParam);
        if (got == -1)
            throw AppError(systemMessage(GetLastError()));
        if (about.translateKeys(message) || form.translateKeys(message))
            continue;
        // Turns key presses into characters, the IME's included.
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    pravelo::Win32Dialogs dialogs;
    pravelo::ErrorHandler errors(dialogs);
    int exitCode = 1;
    if (const pravelo::CheckCommand check = pravelo::checkCommandFrom(commandArguments(), true);
        check.requested) {
        // Nothing to show: a failure goes where the report would.
        try {
            return runCheckCommand(check);
        } catch (const pravelo::AppError &error) {
            writeOut("Pravelo: " + error.message() + "\n", STD_ERROR_HANDLE);
            return 1;
        }
    }
    // One strip per user session (Local\ is the session's namespace); the check above and the teacher's
    // collection run beside it. The mutex lives as long as the program.
    const bool collecting = pravelo::parseCommandLine(commandArguments()).mode == pravelo::StartMode::Collect;
    const HANDLE single = collecting ? nullptr : CreateMutexW(nullptr, FALSE, L"Local\\Pravelo.Strip");
    if (single && GetLastError() == ERROR_ALREADY_EXISTS) {
        raiseRunningStrip();
        CloseHandle(single);
        return 0;
    }
    // A failure at start (no window, no COM) is shown before the program ends.
    errors.run([&] { exitCode = run(instance, showCommand, dialogs, errors); });
    return exitCode;
}
