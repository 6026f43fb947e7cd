#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pravelo {

struct SaveTarget {
    std::filesystem::path path;
    int filterIndex = 0; // 0: jpg, 1: png
};

// The modal dialogs the outputs and the error handler open, over the strip; tests answer them. The print
// dialog belongs to the Printer.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The save dialog; nothing when the user cancels.
    virtual std::optional<SaveTarget> chooseSaveFile() = 0;
    virtual void information(const std::string &text) = 0;
    virtual void error(const std::string &text) = 0;
};

} // namespace pravelo
