// The yardstick for a press on Windows: one button whose press blocks for the same settle time as the real
// program and then does the least its output needs, in the plainest way. Its window is called "Minimal
// press", its boxes "Minimal press box"; backups go into BACKUP next to the executable.
//   minimal_press_app print       wait, BitBlt of the monitor, WIC JPEG, atomic write into BACKUP, then the
//                                 print dialog (or the error box when there is no printer)
//   minimal_press_app clipboard   wait, BitBlt of the monitor, CF_DIB and PNG on the clipboard, information
//   box

#include "base/AppError.h"
#include "base/AtomicFile.h"
#include "capture/ScreenCapture.h"
#include "imaging/Image.h"
#include "ports/ImageEncoder.h"
#include "system/windows/SystemMessage.h"
#include "win32/platform/GdiHandles.h"
#include "win32/platform/WideText.h"

#include <commdlg.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pravelo;

constexpr wchar_t kWindowClass[] = L"MinimalPressWindow";
constexpr wchar_t kTitle[] = L"Minimal press";
constexpr wchar_t kBoxTitle[] = L"Minimal press box";
// Sleep counts in milliseconds and count() drops the unit, so kSettleTime has to be kept in
// milliseconds.
constexpr DWORD kSettleMilliseconds = DWORD(kSettleTime.count());

// Call it directly after the failing function, before another Windows call can overwrite the last
// error. It throws, so handles and memory held by the callers are released on the way to onPress
// or wWinMain.
[[noreturn]] void failWithLastError(const char *what) {
    throw AppError(std::string(what) + ": " + systemMessage(GetLastError()));
}

std::filesystem::path executableFolder() {
    // Room for the longest path Windows knows, so no retry with a larger buffer is needed.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    // A path that does not fit is cut and reported with the full buffer size, so that length
    // counts as a failure just like 0.
    if (length == 0 || length >= path.size())
        failWithLastError("GetModuleFileNameW");
    path.resize(length);
    return std::filesystem::path(path).parent_path();
}

// The monitor the window is on, in a top-down 24-bit DIB section that the returned Image holds.
Image copyMonitor(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        failWithLastError("GetMonitorInfoW");
    // These are coordinates of the whole desktop and can be negative: a monitor left of the
    // primary one may run from -1920 to 0, which still gives a width of 1920.
    const RECT area = monitor.rcMonitor;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;

    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    // The negative height asks for rows from the top down, the order in which the returned Image
    // reads them.
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    // Shared ownership lets the Image keep the bitmap alive. The pixels at bits belong to the
    // bitmap and vanish with it.
    auto bitmap =
        std::make_shared<UniqueBitmap>(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!*bitmap || !bits)
        failWithLastError("CreateDIBSection");

    // The DC of no window covers the entire desktop, which is why the copy below starts at
    // area.left and area.top and not at 0, 0.
    const WindowDc screen(nullptr);
    if (!screen)
        failWithLastError("GetDC");
    const UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
    if (!memory)
        failWithLastError("CreateCompatibleDC");
    {
        // Selected only within this block, so the bitmap is out of the DC before the Image takes
        // it over.
        const SelectedObject selected(memory.get(), bitmap->get());
        if (!selected)
            failWithLastError("SelectObject");
        // CAPTUREBLT brings layered windows into the copy as well.
        if (!BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top,
                    SRCCOPY | CAPTUREBLT))
            failWithLastError("BitBlt");
    }
    // GDI may still hold the copy in its batch; it must be carried out before anyone reads the
    // pixels directly through bits.
    GdiFlush();
    // The stride must equal that of the DIB section, whose rows are padded to four bytes: a width
    // of 1366 has 4098 bytes of pixels and a stride of 4100.
    return Image::wrap(static_cast<std::uint8_t *>(bits), width, height, Image::strideFor(width),
                       std::move(bitmap));
}

// Frees a block that never reached the clipboard, for example when a later step throws.
struct GlobalFreer {
    void operator()(void *memory) const { GlobalFree(memory); }
};
using UniqueGlobal = std::unique_ptr<void, GlobalFreer>;

// Movable memory holding `header` and then `data`, as the clipboard wants it.
UniqueGlobal clipboardMemory(const void *header, std::size_t headerSize, const std::uint8_t *data,
                             std::size_t size) {
    UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, headerSize + size));
    if (!memory)
        failWithLastError("GlobalAlloc");
    auto *bytes = static_cast<std::uint8_t *>(GlobalLock(memory.get()));
    if (!bytes)
        failWithLastError("GlobalLock");
    std::memcpy(bytes, header, headerSize);
    std::memcpy(bytes + headerSize, data, size);
    // The block is unlocked before it leaves here, as the clipboard expects it.
    GlobalUnlock(memory.get());
    return memory;
}

// Offers the picture in two formats. Both blocks are finished before the clipboard is opened, so a
// failed encoding leaves its old content alone and other programs are not locked out while the PNG
// is made.
void putOnClipboard(HWND owner, const Image &picture, ImageEncoder &encoder) {
    std::vector<std::uint8_t> png;
    encoder.encode(picture, ImageFormat::Png, png);
    UniqueGlobal pngMemory = clipboardMemory(nullptr, 0, png.data(), png.size());

    // CF_DIB rows go from the bottom up.
    std::vector<std::uint8_t> rows(picture.byteCount());
    // Row 0 lands last: with 1080 rows it goes to offset 1079 * stride, and row 1079 to offset 0.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(rows.data() + std::size_t(picture.height() - 1 - y) * std::size_t(picture.stride()),
                    picture.row(y), std::size_t(picture.stride()));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = picture.width();
    // Positive, in contrast to copyMonitor, because the rows were just put in bottom-up order.
    header.biHeight = picture.height();
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = DWORD(rows.size());
    UniqueGlobal dibMemory = clipboardMemory(&header, sizeof header, rows.data(), rows.size());

    // Every program that registers this name gets the same number, which is how others find the
    // PNG.
    const UINT pngFormat = RegisterClipboardFormatW(L"PNG");
    if (!pngFormat)
        failWithLastError("RegisterClipboardFormatW");
    if (!OpenClipboard(owner))
        failWithLastError("OpenClipboard");
    // Closes the clipboard on each way out, the throwing ones included. It is declared after
    // OpenClipboard succeeded, so it never closes one that was not opened.
    struct Closer {
        ~Closer() { CloseClipboard(); }
    } closer;
    // Besides dropping the old content, this makes the window the clipboard's owner, which
    // SetClipboardData needs.
    if (!EmptyClipboard())
        failWithLastError("EmptyClipboard");
    // Formats are listed in the order they are set, so programs that take the first one they
    // understand meet the PNG before the DIB.
    if (!SetClipboardData(pngFormat, pngMemory.get()))
        failWithLastError("SetClipboardData");
    // After a successful call the system owns the memory and freeing it here would corrupt the
    // clipboard. If the call fails, the pointer is still held and frees it.
    pngMemory.release();
    if (!SetClipboardData(CF_DIB, dibMemory.get()))
        failWithLastError("SetClipboardData");
    dibMemory.release();
}

void askForPrinter(HWND owner) {
    DWORD needed = 0;
    DWORD count = 0;
    // Asks only for the size of the list. With no buffer the call cannot deliver entries, but
    // needed stays 0 when there is no printer to list.
    EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count);
    if (needed == 0) {
        MessageBoxW(owner, L"印刷を開始できません (プリンターがありません)。", kBoxTitle,
                    MB_OK | MB_ICONERROR);
        return;
    }
    PRINTDLGW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION;
    // Cancelling returns zero. After OK the printer's DC is simply deleted, since nothing is
    // printed here.
    if (PrintDlgW(&dialog) && dialog.hDC)
        DeleteDC(dialog.hDC);
    // The dialog allocates these two blocks and leaves them to the caller.
    if (dialog.hDevMode)
        GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames)
        GlobalFree(dialog.hDevNames);
}

// Owns the window and its button and runs a press from the button's mouse-down. The button's user
// data points at this object, so it must stay at its address while messages are dispatched; hence
// no copies.
class MinimalPressWindow {
public:
    MinimalPressWindow(HINSTANCE instance, bool print)
        : m_print(print), m_backup(executableFolder() / L"BACKUP"), m_encoder(makeSystemImageEncoder()) {
        std::filesystem::create_directories(m_backup);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WndProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&windowClass))
            failWithLastError("RegisterClassExW");
        // Away from the real program's strip, which centres itself.
        m_window = CreateWindowExW(0, kWindowClass, kTitle, WS_OVERLAPPED | WS_CAPTION, 100, 100, 300, 80,
                                   nullptr, nullptr, instance, this);
        if (!m_window)
            failWithLastError("CreateWindowExW");
        m_button = CreateWindowExW(0, L"BUTTON", L"画面印刷", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 2, 73,
                                   25, m_window, nullptr, instance, nullptr);
        if (!m_button)
            failWithLastError("CreateWindowExW BUTTON");
        // The press is taken at the button's mouse-down, as the real program takes it.
        SetWindowLongPtrW(m_button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // Put in place only after the user data is set, because ButtonProc reads the object from
        // there for each message. The previous procedure is kept to handle the rest.
        m_buttonProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(m_button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonProc)));
        if (!m_buttonProc)
            failWithLastError("SetWindowLongPtrW");
    }
    MinimalPressWindow(const MinimalPressWindow &) = delete;
    MinimalPressWindow &operator=(const MinimalPressWindow &) = delete;

    void show(int showCommand) {
        ShowWindow(m_window, showCommand);
        UpdateWindow(m_window);
    }

private:
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        // Also reached through onPress when a press fails: the quit message ends the loop in
        // wWinMain.
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
        auto *self = reinterpret_cast<MinimalPressWindow *>(GetWindowLongPtrW(button, GWLP_USERDATA));
        // The button's own procedure does not see the mouse-down, so it neither draws itself
        // pressed nor captures the mouse. The press runs to its end, boxes included, before this
        // returns.
        if (message == WM_LBUTTONDOWN) {
            self->onPress();
            return 0;
        }
        return CallWindowProcW(self->m_buttonProc, button, message, wParam, lParam);
    }

    // Runs one press on the window's thread, which handles no messages during the wait. Exceptions
    // are caught here because they must not travel through the system code that calls a window
    // procedure.
    void onPress() {
        try {
            Sleep(kSettleMilliseconds);
            const Image picture = copyMonitor(m_window);
            if (m_print) {
                std::vector<std::uint8_t> jpeg;
                m_encoder->encode(picture, ImageFormat::Jpeg, jpeg);
                // Counted up only once the JPEG is encoded. The count starts afresh with each run,
                // so the first file is press-1.jpg again.
                const std::wstring name = L"press-" + std::to_wstring(++m_serial) + L".jpg";
                writeFileAtomically(m_backup / name, jpeg.data(), jpeg.size());
                askForPrinter(m_window);
            } else {
                putOnClipboard(m_window, picture, *m_encoder);
                MessageBoxW(m_window, L"画像をクリップボードにコピーしました", kBoxTitle,
                            MB_OK | MB_ICONINFORMATION);
            }
        } catch (const std::exception &failure) {
            MessageBoxW(m_window, wideFromUtf8(failure.what()).c_str(), kBoxTitle, MB_OK | MB_ICONERROR);
            // Comes after the box, which needs the window as its parent.
            DestroyWindow(m_window);
        }
    }

    bool m_print;
    std::filesystem::path m_backup;
    std::unique_ptr<ImageEncoder> m_encoder;
    HWND m_window = nullptr;
    HWND m_button = nullptr;
    WNDPROC m_buttonProc = nullptr;
    int m_serial = 0;
};

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand) {
    // Anything without the word clipboard, an empty command line included, means print.
    const bool print = std::wstring(commandLine).find(L"clipboard") == std::wstring::npos;
    try {
        // Created inside the try, so that a failure in the constructor is shown in a box as well.
        MinimalPressWindow window(instance, print);
        window.show(showCommand);
        MSG message;
        // GetMessageW gives 0 for the quit message and -1 for an error; comparing with 0 ends the
        // loop for both.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return 0;
    } catch (const std::exception &failure) {
        MessageBoxW(nullptr, wideFromUtf8(failure.what()).c_str(), kBoxTitle, MB_OK | MB_ICONERROR);
        return 1;
    }
}
