#pragma once

#include "ports/Printer.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

namespace pravelo {

// The system's print dialog and the printer chosen there, kept with its settings for the whole run so that
// the dialog opens on the last choice; the page is drawn with GDI, the caption with DrawTextW in a Japanese
// face the printer has (MS P Gothic, Yu Gothic, Meiryo, or IPA P Gothic under Wine).
class GdiPrinter final : public Printer {
public:
    GdiPrinter() = default;
    GdiPrinter(const GdiPrinter &) = delete;
    GdiPrinter &operator=(const GdiPrinter &) = delete;

    // The window the print dialog is modal to.
    void setOwner(HWND owner) { m_owner = owner; }
    bool choose() override;
    // Without a choice made in the dialog, the system's default printer.
    std::unique_ptr<PrintJob> startJob(const std::string &name) override;
    std::optional<std::string> defaultPrinterName() override;

private:
    struct GlobalFreer {
        void operator()(void *memory) const { GlobalFree(memory); }
    };
    using UniqueGlobal = std::unique_ptr<void, GlobalFreer>;
    struct DcDeleter {
        void operator()(HDC dc) const { DeleteDC(dc); }
    };
    using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

    // Runs the dialog (or, with PD_RETURNDEFAULT, only asks for the default printer); false when cancelled.
    bool runDialog(DWORD flags);
    // The chosen printer's name, or the words for none (UTF-8).
    std::string printerName() const;

    HWND m_owner = nullptr;
    UniqueGlobal m_devMode;
    UniqueGlobal m_devNames;
    // The chosen printer with its settings; one document after another may be printed on it.
    UniqueDc m_dc;
};

} // namespace pravelo
