// The Windows program: the strip and its About window over Win32, the core's ports over GDI, the common
// dialogs, the clipboard and WIC. Per-monitor DPI awareness and the common controls 6 come from the
// manifest in the resources.

#include "base/AppError.h"
#include "base/Text.h"
#include "capture/ClockText.h"
#include "capture/CommandLine.h"
#include "capture/ErrorHandler.h"
#include "collect/CollectRun.h"
#include "ports/ImageDecoder.h"
#include "ports/ImageEncoder.h"
#include "system/windows/SystemMessage.h"
#include "win32/app/StandardPlaces.h"
#include "win32/platform/GdiPrinter.h"
#include "win32/platform/GdiScreenSource.h"
#include "win32/platform/Win32Clipboard.h"
#include "win32/platform/Win32Dialogs.h"
#include "win32/platform/Win32ProgressWindow.h"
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

// The arguments after the program's name, in UTF-8.
std::vector<std::string> commandArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR *words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(pravelo::utf8FromPath(std::filesystem::path(words[i])));
    LocalFree(words);
    return arguments;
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
    TForm1 form(instance, Form1Services{StripServices{Ports{screen, dialogs, clipboard, printer, *encoder},
                                                      places.settingsFile, places.backupFolder},
                                        screen, &about});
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
    // A failure at start (no window, no COM) is shown before the program ends.
    errors.run([&] { exitCode = run(instance, showCommand, dialogs, errors); });
    return exitCode;
}
