/*
 * Registers window classes, converts 96 dpi layout lengths to the monitor's density, sizes and
 * centres windows, annotates controls for screen readers, and picks and makes fonts. A form
 * typically reads its density with dpiOf, passes each designed length through scaled, and gives
 * the results to makeFont and setClientSize. Class registration reports failure by exception; the
 * density, font-face and annotation helpers instead fall back or do nothing. The only state kept
 * between calls is the looked-up address of the density function.
 */
#include "win32/ui/WindowSupport.h"

#include "base/AppError.h"
#include "system/windows/SystemMessage.h"

#include <oleacc.h>

#include <algorithm>
#include <memory>

namespace pravelo {

// A name already registered for the same instance makes RegisterClassExW fail and so raises, so
// each class must be registered once only; TForm2 does it in a static initialiser.
void registerWindowClass(HINSTANCE instance, const wchar_t *name, WNDPROC procedure, HBRUSH background) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    // Shared icons from the resources: the system frees them.
    windowClass.hIcon = LoadIconW(instance, kProgramIcon);
    windowClass.hIconSm =
        static_cast<HICON>(LoadImageW(instance, kProgramIcon, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    if (!RegisterClassExW(&windowClass))
        failWithLastError("ウインドウクラスを登録できません");
}

// Reads the thread's last error, so call it directly after the failed call, before another system
// call can replace the code.
void failWithLastError(const std::string &what) {
    throw AppError(what + ": " + systemMessage(GetLastError()));
}

int dpiOf(HWND window) {
    // Windows 10 1607 and later; the program also runs on systems without it, so it is looked up.
    using GetDpiForWindowFunction = UINT(WINAPI *)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    // A zero result falls through to the device context's density below.
    if (getDpiForWindow)
        if (const UINT dpi = getDpiForWindow(window))
            return int(dpi);
    const WindowDc dc(window);
    const int dpi = dc ? GetDeviceCaps(dc.get(), LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

int scaled(int designed, int dpi) {
    // MulDiv rounds to the nearest integer and multiplies in 64 bits: 15 at 120 dpi is 18.75 and
    // gives 19.
    return MulDiv(designed, dpi, USER_DEFAULT_SCREEN_DPI);
}

void setClientSize(HWND window, int width, int height) {
    RECT frame;
    RECT client;
    if (!GetWindowRect(window, &frame) || !GetClientRect(window, &client))
        return;
    // The frame as it is now: right for the window's own monitor, whatever its density.
    const int frameWidth = (frame.right - frame.left) - client.right;
    const int frameHeight = (frame.bottom - frame.top) - client.bottom;
    // A client rectangle starts at 0,0, so right and bottom are its size. A 416 x 339 window with
    // a 400 x 300 client has a 16 x 39 frame; asking for 600 x 450 sets 616 x 489.
    SetWindowPos(window, nullptr, 0, 0, frameWidth + width, frameHeight + height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void centreOnWorkArea(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT frame;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor) ||
        !GetWindowRect(window, &frame))
        return;
    const RECT &area = monitor.rcWork;
    // The area's own origin is added because a secondary monitor's need not be 0,0. A window wider
    // than the area overhangs both sides equally.
    const int x = area.left + ((area.right - area.left) - (frame.right - frame.left)) / 2;
    const int y = area.top + ((area.bottom - area.top) - (frame.bottom - frame.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void forwardToChildren(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Reaches direct children only, not their own children.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, message, wParam, lParam);
}

namespace {

struct ReleaseCom {
    void operator()(IUnknown *object) const { object->Release(); }
};

std::unique_ptr<IAccPropServices, ReleaseCom> annotationService() {
    IAccPropServices *service = nullptr;
    // Also fails when COM is not initialised on this thread; callers then skip the annotation.
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void **>(&service))))
        return nullptr;
    return std::unique_ptr<IAccPropServices, ReleaseCom>(service);
}

} // namespace

void annotateControl(HWND control, const GUID &property, const std::wstring &text) {
    if (const auto service = annotationService())
        service->SetHwndPropStr(control, DWORD(OBJID_CLIENT), CHILDID_SELF, property, text.c_str());
}

void clearAnnotations(HWND control, std::initializer_list<GUID> properties) {
    // The object and child ids must match those annotateControl used, or its properties stay.
    if (const auto service = annotationService())
        service->ClearHwndProps(control, DWORD(OBJID_CLIENT), CHILDID_SELF, properties.begin(),
                                int(properties.size()));
}

namespace {

// Called only when a family matches, so being called at all is the answer; returning 0 ends the
// enumeration.
int CALLBACK noteFamily(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found) {
    *reinterpret_cast<bool *>(found) = true;
    return 0; // one is enough
}

} // namespace

bool fontInstalled(std::wstring_view face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // Leaves the last element zero as the terminator: longer names are cut to 31 characters.
    const std::size_t length = std::min(face.size(), std::size(wanted.lfFaceName) - 1);
    face.copy(wanted.lfFaceName, length);
    const WindowDc screen(nullptr);
    bool found = false;
    if (screen)
        EnumFontFamiliesExW(screen.get(), &wanted, noteFamily, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

std::wstring japaneseFace() {
    // IPA P Gothic: what Wine has with the IPA fonts installed; proportional, like the system's faces.
    for (const wchar_t *face : {L"Meiryo UI", L"Yu Gothic UI", L"MS UI Gothic", L"IPAPGothic"})
        if (fontInstalled(face))
            return face;
    LOGFONTW system{};
    // GetObjectW returns the bytes written, so only a completely filled structure is used.
    if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof system, &system) == sizeof system)
        return system.lfFaceName;
    return L"MS Shell Dlg";
}

UniqueFont makeFont(std::wstring_view face, int pixelHeight) {
    LOGFONTW font{};
    // Negative asks for character height; a positive value would mean cell height, internal
    // leading included, and give smaller letters.
    font.lfHeight = -pixelHeight;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    const std::size_t length = std::min(face.size(), std::size(font.lfFaceName) - 1);
    face.copy(font.lfFaceName, length);
    return UniqueFont(CreateFontIndirectW(&font));
}

} // namespace pravelo
