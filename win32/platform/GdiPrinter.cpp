#include "win32/platform/GdiPrinter.h"

#include "platform/AppError.h"
#include "platform/Text.h"
#include "platform/windows/SystemMessage.h"

#include <commdlg.h>

#include <cstdio>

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

// Aborts the document on every way out but the end of a whole job, so that the spooler drops the pages.
class PrintJob final {
public:
    explicit PrintJob(HDC dc) : m_dc(dc) {}
    ~PrintJob() {
        if (m_open)
            AbortDoc(m_dc);
    }
    PrintJob(const PrintJob &) = delete;
    PrintJob &operator=(const PrintJob &) = delete;
    void ended() { m_open = false; }

private:
    HDC m_dc;
    bool m_open = true;
};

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

void GdiPrinter::printPage(const Image &picture, const std::function<Rect(Size)> &place) {
    if (!m_dc) {
        // PD_RETURNDEFAULT wants no settings of its own: those of a cancelled dialog go.
        m_devMode.reset();
        m_devNames.reset();
        if (!runDialog(PD_RETURNDEFAULT))
            throw AppError(cannotStart(kNoPrinter, ""));
    }
    const HDC dc = m_dc.get();
    const std::string name = printerName();

    DOCINFOW document{};
    document.cbSize = sizeof document;
    document.lpszDocName = L"Pravelo";
    if (StartDocW(dc, &document) <= 0)
        throw AppError(cannotStart(name, reasonText(GetLastError())));
    PrintJob job(dc);
    if (StartPage(dc) <= 0)
        throw AppError(cannotStart(name, reasonText(GetLastError())));

    const Rect target = place(Size{GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)});
    if (!target.isEmpty() && !picture.isNull()) {
        const Image rows = dibLayout(picture);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = rows.width();
        info.bmiHeader.biHeight = -rows.height(); // top-down, as the Image's rows are
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        // Dropping pixels when shrinking would lose thin lines of text; averaging keeps them. A mode the
        // driver refuses leaves its default, which still prints.
        if (target.width < rows.width() || target.height < rows.height()) {
            SetStretchBltMode(dc, HALFTONE);
            SetBrushOrgEx(dc, 0, 0, nullptr);
        } else {
            SetStretchBltMode(dc, COLORONCOLOR);
        }
        const int lines =
            StretchDIBits(dc, target.x, target.y, target.width, target.height, 0, 0, rows.width(),
                          rows.height(), rows.bits(), &info, DIB_RGB_COLORS, SRCCOPY);
        if (lines <= 0) // 0 or GDI_ERROR
            throw AppError(failed(name, reasonText(GetLastError())));
    }

    if (EndPage(dc) <= 0)
        throw AppError(failed(name, reasonText(GetLastError())));
    if (EndDoc(dc) <= 0)
        throw AppError(failed(name, reasonText(GetLastError())));
    job.ended();
}

} // namespace pravelo
