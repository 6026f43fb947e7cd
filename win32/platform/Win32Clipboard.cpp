#include "win32/platform/Win32Clipboard.h"

#include "base/AppError.h"
#include "ports/ImageEncoder.h"
#include "system/windows/LockedGlobal.h"
#include "system/windows/SystemMessage.h"

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace pravelo {

namespace {

// Another program (a clipboard viewer, a remote desktop client) may hold the clipboard for a moment.
constexpr ULONGLONG kBusyRetryMilliseconds = 200;
constexpr DWORD kRetryPauseMilliseconds = 10;

[[noreturn]] void failClipboard(DWORD error) {
    throw AppError(clipboardBusy(systemMessage(error)));
}

struct GlobalFreer {
    void operator()(void *memory) const { GlobalFree(memory); }
};
// Ours until the clipboard takes it.
using UniqueGlobal = std::unique_ptr<void, GlobalFreer>;

// Movable memory of `size` bytes that `fill` writes, as the clipboard wants it.
template <typename Fill> UniqueGlobal clipboardMemory(std::size_t size, Fill fill) {
    UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, size));
    if (!memory)
        throw AppError(systemMessage(GetLastError()));
    const LockedGlobal locked(memory.get());
    if (!locked.bits())
        throw AppError(systemMessage(GetLastError()));
    fill(locked.bits());
    return memory;
}

// A packed DIB, rows from the bottom up: the layout every reader of CF_DIB takes, old ones included.
UniqueGlobal dibOf(const Image &picture) {
    const std::size_t rowBytes = std::size_t(picture.width()) * 3;
    const std::size_t stride = std::size_t(Image::strideFor(picture.width()));
    const std::size_t pixelBytes = stride * std::size_t(picture.height());
    if (pixelBytes > std::numeric_limits<DWORD>::max() - sizeof(BITMAPINFOHEADER))
        throw AppError(systemMessage(ERROR_NOT_ENOUGH_MEMORY));
    return clipboardMemory(sizeof(BITMAPINFOHEADER) + pixelBytes, [&](std::uint8_t *bits) {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = picture.width();
        header.biHeight = picture.height();
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biCompression = BI_RGB;
        header.biSizeImage = DWORD(pixelBytes);
        std::memcpy(bits, &header, sizeof header);
        std::uint8_t *row = bits + sizeof header;
        for (int y = picture.height() - 1; y >= 0; --y, row += stride) {
            std::memcpy(row, picture.row(y), rowBytes);
            std::memset(row + rowBytes, 0, stride - rowBytes);
        }
    });
}

// Open while it lives. Waits a little for another program to let go; the clipboard is left as it was when it
// does not.
class OpenedClipboard final {
public:
    explicit OpenedClipboard(HWND owner) {
        const ULONGLONG start = GetTickCount64();
        while (!OpenClipboard(owner)) {
            const DWORD error = GetLastError();
            if (GetTickCount64() - start >= kBusyRetryMilliseconds)
                failClipboard(error);
            Sleep(kRetryPauseMilliseconds);
        }
    }
    ~OpenedClipboard() { CloseClipboard(); }
    OpenedClipboard(const OpenedClipboard &) = delete;
    OpenedClipboard &operator=(const OpenedClipboard &) = delete;
};

void put(UINT format, UniqueGlobal &memory) {
    if (!SetClipboardData(format, memory.get()))
        failClipboard(GetLastError());
    memory.release(); // the system's now
}

} // namespace

void Win32Clipboard::setImage(const Image &picture) {
    // Everything is made before the clipboard is opened: other programs wait while we hold it.
    std::vector<std::uint8_t> png;
    m_encoder.encode(picture, ImageFormat::Png, png);
    UniqueGlobal pngMemory =
        clipboardMemory(png.size(), [&](std::uint8_t *bits) { std::memcpy(bits, png.data(), png.size()); });
    UniqueGlobal dibMemory = dibOf(picture);
    const UINT pngFormat = RegisterClipboardFormatW(L"PNG");
    if (!pngFormat)
        failClipboard(GetLastError());

    const OpenedClipboard clipboard(m_owner);
    if (!EmptyClipboard())
        failClipboard(GetLastError());
    // The exact format first: programs that enumerate the formats take the first they know.
    put(pngFormat, pngMemory);
    put(CF_DIB, dibMemory);
}

} // namespace pravelo
