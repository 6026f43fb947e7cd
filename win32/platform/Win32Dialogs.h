#pragma once

#include "ports/Dialogs.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace pravelo {

// The system's message box, save dialog and folder chooser, titled "Pravelo", over the strip.
class Win32Dialogs final : public Dialogs {
public:
    // The window the dialogs belong to (null: none); they stay above it, and it waits while they are open.
    void setOwner(HWND owner) { m_owner = owner; }

    std::optional<SaveTarget> chooseSaveFile() override;
    // First asks whether to choose a folder or go back to the save dialog, then the system's folder chooser.
    std::optional<std::filesystem::path> chooseHandInFolder(const std::filesystem::path &current) override;
    // The system's folder chooser, titled `title`.
    std::optional<std::filesystem::path> chooseFolder(const std::string &title,
                                                      const std::filesystem::path &start) override;
    // A message box with OK and cancel.
    bool confirm(const std::string &text) override;
    void information(const std::string &text) override;
    void error(const std::string &text) override;

private:
    HWND m_owner = nullptr;
};

} // namespace pravelo
