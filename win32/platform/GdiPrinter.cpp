#include "win32/platform/GdiPrinter.h"

#include "base/AppError.h"
#include "base/Text.h"
#include "system/windows/SystemMessage.h"
#include "win32/platform/GdiHandles.h"
#include "win32/platform/WideText.h"

#include <commdlg.h>
#include <winspool.h>

#include <cstdio>
#include <cwchar>
#include <utility>

namespace pravelo {

namespace {

const char *const kNoPrinter = "プリンターがありません";

// GDI does not always say why it failed; then the message has no reason rather than "success".
std::string reasonText(DWORD error) {
    return error ? systemMessage(error) : std::string();
}

std::string cannotStart(const std::string &printer, const std::string &reason) {
    return "印刷を開始できません (" + printer + ")。" + reason;
}

std::string failed(const std::string &printer, const std::string &reason) {
    return "印刷に失敗しました (" + printer + ")。" + reason;
}

// Rows padded to the DIB's stride: an Image wrapped over foreign rows may have a wider one.
Image dibLayout(const Image &picture) {
    return picture.stride() == Image::strideFor(picture.width()) ? picture : picture.copy();
}

// Wine's print dialog shows a warning box of its own when there is none and then reports a cancel (it
// ignores PD_NOWARNING); asking first gives the same error on every system.
bool anyPrinterInstalled() {
    DWORD needed = 0;
    DWORD count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count);
    return needed > 0;
}

int CALLBACK noteFace(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found) {
    *reinterpret_cast<bool *>(found) = true;
    return 0; // one is enough
}

// The first face of the list the printer has; none: the system's choice among its Japanese faces.
std::wstring japanesePrinterFace(HDC dc) {
    for (const wchar_t *face : {L"MS PGothic", L"Yu Gothic", L"Meiryo", L"IPAPGothic", L"IPAGothic"}) {
        LOGFONTW wanted{};
        wanted.lfCharSet = DEFAULT_CHARSET;
        std::wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
        bool found = false;
        EnumFontFamiliesExW(dc, &wanted, noteFace, reinterpret_cast<LPARAM>(&found), 0);
        if (found)
            return face;
    }
    return {};
}

constexpr UINT kLineFlags = DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_LEFT;

// The width DrawTextW gives the text in one line, with the font selected.
int lineWidth(HDC dc, const std::wstring &text) {
    if (text.empty())
        return 0;
    RECT box{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), int(text.size()), &box, kLineFlags | DT_CALCRECT);
    return box.right - box.left;
}

// One line in `rect`, its cell as high as the rectangle; the head cut with an ellipsis so that the whole tail
// fits after it. DrawTextW clips to its rectangle and falls back to other faces for characters the face
// lacks (text outside CP932 included).
bool drawCaption(HDC dc, const Rect &rect, const PageCaption &caption, bool strong) {
    LOGFONTW wanted{};
    wanted.lfHeight = rect.height; // positive: the cell height, ascent and descent together
    wanted.lfWeight = strong ? FW_BOLD : FW_NORMAL;
    wanted.lfCharSet = SHIFTJIS_CHARSET;
    wanted.lfQuality = DEFAULT_QUALITY;
    const std::wstring face = japanesePrinterFace(dc);
    std::wcsncpy(wanted.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    const UniqueFont font(CreateFontIndirectW(&wanted));
    if (!font)
        return false;
    const SelectedObject selected(dc, font.get());
    if (!selected)
        return false;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));

    const std::wstring head = wideFromUtf8(caption.head);
    const std::wstring tail = wideFromUtf8(caption.tail);
    const RECT line{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    const int tailWidth = lineWidth(dc, tail);
    if (tailWidth > rect.width) {
        const std::wstring whole = head + tail;
        RECT box = line;
        return DrawTextW(dc, whole.c_str(), int(whole.size()), &box, kLineFlags | DT_END_ELLIPSIS) != 0;
    }
    // DT_MODIFYSTRING writes the cut text back, up to four characters longer.
    std::wstring shown = head + std::wstring(5, L'\0');
    if (!head.empty()) {
        RECT box{line.left, line.top, line.right - tailWidth, line.bottom};
        if (!DrawTextW(dc, shown.data(), int(head.size()), &box,
                       kLineFlags | DT_END_ELLIPSIS | DT_MODIFYSTRING))
            return false;
    }
    shown.resize(std::wcslen(shown.c_str()));
    RECT box{line.left + lineWidth(dc, shown), line.top, line.right, line.bottom};
    return tail.empty() || DrawTextW(dc, tail.c_str(), int(tail.size()), &box, kLineFlags) != 0;
}

bool drawPicture(HDC dc, const Image &picture, const Rect &target) {
    const Image rows = dibLayout(picture);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = rows.width();
    info.bmiHeader.biHeight = -rows.height(); // top-down, as the Image's rows are
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Dropping pixels when shrinking would lose thin lines of text; averaging keeps them. A mode the driver
    // refuses leaves its default, which still prints.
    if (target.width < rows.width() || target.height < rows.height()) {
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
    } else {
        SetStretchBltMode(dc, COLORONCOLOR);
    }
    const int lines = StretchDIBits(dc, target.x, target.y, target.width, target.height, 0, 0, rows.width(),
                                    rows.height(), rows.bits(), &info, DIB_RGB_COLORS, SRCCOPY);
    return lines > 0; // not 0 or GDI_ERROR
}

// A document on the printer's DC; aborted on every way out but its end, so that the spooler drops its pages.
class GdiPrintJob final : public PrintJob {
public:
    GdiPrintJob(HDC dc, std::string printer, const std::string &name)
        : m_dc(dc), m_printer(std::move(printer)) {
        const std::wstring documentName = wideFromUtf8(name);
        DOCINFOW document{};
        document.cbSize = sizeof document;
        document.lpszDocName = documentName.c_str();
        if (StartDocW(m_dc, &document) <= 0)
            throw AppError(cannotStart(m_printer, reasonText(GetLastError())));
    }
    ~GdiPrintJob() override {
        if (m_open)
            AbortDoc(m_dc);
    }
    GdiPrintJob(const GdiPrintJob &) = delete;
    GdiPrintJob &operator=(const GdiPrintJob &) = delete;

    PrintableArea area() const override {
        return PrintableArea{Size{GetDeviceCaps(m_dc, HORZRES), GetDeviceCaps(m_dc, VERTRES)},
                             GetDeviceCaps(m_dc, LOGPIXELSY)};
    }

    void page(const PrintedPage &page) override {
        if (StartPage(m_dc) <= 0)
            fail(m_pages == 0 ? cannotStart : failed);
        ++m_pages;
        for (const PagePicture &item : page.pictures)
            if (!item.rect.isEmpty() && !item.picture.isNull() && !drawPicture(m_dc, item.picture, item.rect))
                fail(failed);
        for (const PageText &text : page.texts)
            if (!text.rect.isEmpty() && !text.text.isEmpty() &&
                !drawCaption(m_dc, text.rect, text.text, text.strong))
                fail(failed);
        for (const Rect &fill : page.fills) {
            const RECT box{fill.x, fill.y, fill.x + fill.width, fill.y + fill.height};
            if (!fill.isEmpty() && !FillRect(m_dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))))
                fail(failed);
        }
        if (EndPage(m_dc) <= 0)
            fail(failed);
    }

    void end() override {
        if (EndDoc(m_dc) <= 0)
            fail(failed);
        m_open = false;
    }

private:
    [[noreturn]] void fail(std::string (*message)(const std::string &, const std::string &)) const {
        throw AppError(message(m_printer, reasonText(GetLastError())));
    }

    HDC m_dc;
    std::string m_printer;
    int m_pages = 0;
    bool m_open = true;
};

} // namespace

bool GdiPrinter::runDialog(DWORD flags) {
    if (!anyPrinterInstalled())
        throw AppError(cannotStart(kNoPrinter, ""));
    PRINTDLGW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_owner;
    // The dialog may free these and hand back others, on every way out.
    dialog.hDevMode = m_devMode.release();
    dialog.hDevNames = m_devNames.release();
    // No warning box of the system's own for a missing printer: our error says it, once.
    dialog.Flags = flags | PD_RETURNDC | PD_NOWARNING;
    const BOOL chosen = PrintDlgW(&dialog);
    m_devMode.reset(dialog.hDevMode);
    m_devNames.reset(dialog.hDevNames);
    if (!chosen) {
        const DWORD error = CommDlgExtendedError();
        if (error == 0)
            return false;
        if (error == PDERR_NODEFAULTPRN || error == PDERR_NODEVICES)
            throw AppError(cannotStart(kNoPrinter, ""));
        char code[24];
        std::snprintf(code, sizeof code, "PrintDlgW 0x%04lX", static_cast<unsigned long>(error));
        throw AppError(cannotStart(printerName(), code));
    }
    m_dc.reset(dialog.hDC);
    if (!m_dc)
        throw AppError(cannotStart(printerName(), ""));
    return true;
}

bool GdiPrinter::choose() {
    // No page range and no selection: there is one page.
    return runDialog(PD_NOPAGENUMS | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE);
}

std::optional<std::string> GdiPrinter::defaultPrinterName() {
    DWORD length = 0;
    GetDefaultPrinterW(nullptr, &length);
    if (length == 0)
        return std::nullopt;
    std::wstring name(length, L'\0');
    if (!GetDefaultPrinterW(name.data(), &length))
        return std::nullopt;
    name.resize(wcslen(name.c_str()));
    return utf8FromWide(name);
}

std::string GdiPrinter::printerName() const {
    if (!m_devNames)
        return kNoPrinter;
    const auto *names = static_cast<const DEVNAMES *>(GlobalLock(m_devNames.get()));
    if (!names)
        return kNoPrinter;
    const auto *device =
        reinterpret_cast<const char16_t *>(reinterpret_cast<const wchar_t *>(names) + names->wDeviceOffset);
    std::string name = utf8FromUtf16(device);
    GlobalUnlock(m_devNames.get());
    return name.empty() ? kNoPrinter : name;
}

std::unique_ptr<PrintJob> GdiPrinter::startJob(const std::string &name) {
    if (!m_dc) {
        // PD_RETURNDEFAULT wants no settings of its own: those of a cancelled dialog go.
        m_devMode.reset();
        m_devNames.reset();
        if (!runDialog(PD_RETURNDEFAULT))
            throw AppError(cannotStart(kNoPrinter, ""));
    }
    return std::make_unique<GdiPrintJob>(m_dc.get(), printerName(), name);
}

} // namespace pravelo
