/*
 * Checks the GDI screen copy on the live desktop against windows whose bytes the test computed
 * itself. The fixture skips when no window can be made, then takes the last monitor in the list
 * and a small place on it. The copy tests put a pattern window at that place and grab the monitor
 * repeatedly until its bytes turn up there, since drawing and display are not in step. Windows,
 * messages and grabs share one thread, so a window repaints when that thread pumps messages or
 * calls UpdateWindow.
 */
#include "win32/platform/GdiScreenSource.h"
#include "base/AppError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace pravelo;

namespace {

// A top-most popup showing a picture of its own, so that the test knows what the screen holds there.
class PatternWindow {
public:
    PatternWindow(const Rect &place, int seed) : m_place(place) {
        // A static initialiser runs once per process, however many windows the tests make;
        // registering the same class name again would fail and give 0.
        static const ATOM windowClass = [] {
            WNDCLASSW description{};
            description.lpfnWndProc = proc;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = L"PraveloTestPattern";
            return RegisterClassW(&description);
        }();
        EXPECT_NE(windowClass, 0);
        // The picture has to exist before the window, because WM_PAINT reads it. m_window is still
        // null here, so this call draws nothing.
        paint(seed);
        m_window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"PraveloTestPattern",
                                   L"", WS_POPUP, place.x, place.y, place.width, place.height, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), this);
        EXPECT_NE(m_window, nullptr);
        // SW_SHOWNA shows the window without activating it, and UpdateWindow sends WM_PAINT at
        // once instead of leaving it to the message loop.
        ShowWindow(m_window, SW_SHOWNA);
        UpdateWindow(m_window);
    }
    // The window keeps a raw pointer to this object, so it has to go before the members do.
    ~PatternWindow() { DestroyWindow(m_window); }

    HWND handle() const { return m_window; }
    const Image &picture() const { return m_picture; }

    // A new picture, drawn at once.
    void paint(int seed) {
        m_picture = Image(m_place.size());
        // x counts bytes, three to a pixel, and the sum wraps at 256. With seed 1, byte 3 of row 2
        // is 21 + 26 + 101 + 1 = 149; seed 2 makes it 250. Seeds 1 and 2 thus differ in every
        // byte, so an old picture can't pass for the new one.
        for (int y = 0; y < m_picture.height(); ++y)
            for (int x = 0; x < m_picture.width() * 3; ++x)
                m_picture.row(y)[x] = std::uint8_t(x * 7 + y * 13 + seed * 101 + (x * y) % 5);
        if (m_window) {
            InvalidateRect(m_window, nullptr, FALSE);
            UpdateWindow(m_window);
        }
    }

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The creation parameter is the `this` given to CreateWindowExW. Until it is stored here
        // the user data is null, hence the test of self before painting.
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              LONG_PTR(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams));
        auto *self = reinterpret_cast<PatternWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_PAINT && self) {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(window, &paint);
            BITMAPINFO format{};
            format.bmiHeader.biSize = sizeof format.bmiHeader;
            format.bmiHeader.biWidth = self->m_picture.width();
            // A negative height means the rows run from the top down; a positive one would draw
            // the picture upside down.
            format.bmiHeader.biHeight = -self->m_picture.height();
            format.bmiHeader.biPlanes = 1;
            // GDI expects 24-bit rows padded to 4 bytes: 37 pixels are 111 bytes, so the next row
            // starts at byte 112. The picture's bits are passed as they are and must have that
            // layout.
            format.bmiHeader.biBitCount = 24;
            format.bmiHeader.biCompression = BI_RGB;
            SetDIBitsToDevice(dc, 0, 0, DWORD(self->m_picture.width()), DWORD(self->m_picture.height()), 0, 0,
                              0, UINT(self->m_picture.height()), self->m_picture.bits(), &format,
                              DIB_RGB_COLORS);
            EndPaint(window, &paint);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    Rect m_place;
    Image m_picture;
    HWND m_window = nullptr;
};

void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// True when `picture` holds `window`'s pixels at `at` (in the picture's own coordinates).
bool shows(const Image &picture, const Image &window, Point at) {
    // Rejecting a place that sticks out of the picture keeps the comparison below inside its rows.
    if (at.x < 0 || at.y < 0 || at.x + window.width() > picture.width() ||
        at.y + window.height() > picture.height())
        return false;
    // Compares width * 3 bytes per row, so the padding at a row's end doesn't count.
    for (int y = 0; y < window.height(); ++y)
        if (std::memcmp(picture.row(at.y + y) + at.x * 3, window.row(y), std::size_t(window.width()) * 3) !=
            0)
            return false;
    return true;
}

// The display may show a window a moment after the program drew it (under Wine, once X has it): copies
// until the copy shows the window's pixels, for at most five seconds.
bool grabUntilShown(GdiScreenSource &source, const Monitor &monitor, Image &into, const PatternWindow &window,
                    Point at) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        pumpMessages();
        // GDI batches a thread's drawing calls; flushing carries them out before the screen is
        // read.
        GdiFlush();
        source.grab(monitor, into);
        if (shows(into, window.picture(), at))
            return true;
        // Tested after a copy, so at least one is made; on false, `into` holds the last copy that
        // didn't match.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class GdiScreenSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Wine without an X display makes no windows at all.
        const HWND probe =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (!probe)
            GTEST_SKIP() << "no desktop to copy (under Wine: set PRAVELO_WINE_DISPLAY)";
        DestroyWindow(probe);
        monitors = source.monitors();
        ASSERT_FALSE(monitors.empty());
        last = monitors.back();
        // Odd sizes and places: a row of the window starts and ends inside a 4-byte group of the copy.
        place = Rect{last.bounds.x + 101, last.bounds.y + 53, 37, 23};
    }
    // From desktop to copy coordinates: on a monitor starting at x = 1920, place.x is 2021 and
    // this gives 101.
    Point inCopy() const { return {place.x - last.bounds.x, place.y - last.bounds.y}; }

    GdiScreenSource source;
    std::vector<Monitor> monitors;
    Monitor last;
    Rect place;
};

} // namespace

TEST_F(GdiScreenSourceTest, CopiesTheWholeMonitorExactlyWithWhatIsOnIt) {
    const PatternWindow window(place, 1);
    Image copy;
    ASSERT_TRUE(grabUntilShown(source, last, copy, window, inCopy()));
    EXPECT_EQ(copy.size(), last.bounds.size());
    EXPECT_EQ(copy.stride(), Image::strideFor(last.bounds.width));
}

TEST_F(GdiScreenSourceTest, ReusesAnUnsharedPictureAndLeavesASharedOneAsItWas) {
    PatternWindow window(place, 1);
    Image copy;
    ASSERT_TRUE(grabUntilShown(source, last, copy, window, inCopy()));
    const std::uint8_t *const first = copy.bits();
    source.grab(last, copy);
    EXPECT_EQ(copy.bits(), first) << "a picture nothing else holds is copied into again";

    // From here two Images refer to the first picture, so the next grab must give `copy` other
    // memory.
    const Image held = copy; // as the clipboard keeps a picture
    const Image before = window.picture();
    window.paint(2);
    // Waiting for the second pattern matters: if the screen still showed the first, writing over
    // `held` would leave the same bytes and go unnoticed.
    ASSERT_TRUE(grabUntilShown(source, last, copy, window, inCopy()));
    EXPECT_NE(copy.bits(), held.bits());
    EXPECT_TRUE(shows(held, before, inCopy())) << "the held picture was written over";
}

TEST_F(GdiScreenSourceTest, PlaceNamesTheWindowsMonitorByItsIndexInTheList) {
    const PatternWindow window(place, 4);
    const WindowPlace where = source.place(window.handle());
    ASSERT_TRUE(where.frame.has_value());
    // A WS_POPUP window without border styles has no frame of its own, so its outer rectangle is
    // exactly the place asked for.
    EXPECT_EQ(*where.frame, place);
    ASSERT_TRUE(where.monitor.has_value());
    // The fixture put the window on the list's last monitor, so the index is size - 1.
    EXPECT_EQ(*where.monitor, monitors.size() - 1);
    for (const Monitor &monitor : monitors)
        EXPECT_EQ(monitor.name.rfind("\\\\.\\DISPLAY", 0), 0u) << monitor.name;
}

TEST_F(GdiScreenSourceTest, EmptyAreaIsAnErrorNamingIt) {
    Image copy;
    try {
        // Zero width with a real height: one empty side is enough to make the area an error, and
        // `copy` must stay null.
        source.grab(Monitor{"none", Rect{5, 7, 0, 10}}, copy);
        FAIL() << "no error";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), screenCopyFailure("5, 7, 0 x 10"));
    }
    EXPECT_TRUE(copy.isNull());
}
