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
    // The hand-in folder chooser, `current` (empty: none) chosen in it: a folder, an empty path for "no
    // folder" (the save dialog asks again at each press), nothing when the user cancels. Without one:
    // cancelled.
    virtual std::optional<std::filesystem::path> chooseHandInFolder(const std::filesystem::path &current) {
        (void)current;
        return std::nullopt;
    }
    // A folder chooser titled `title`, opening at `start` (empty: the system's choice); nothing when the user
    // cancels. Without one: cancelled.
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string &title,
                                                              const std::filesystem::path &start) {
        (void)title;
        (void)start;
        return std::nullopt;
    }
    // A question with OK and cancel; true for OK. Without one: cancelled.
    virtual bool confirm(const std::string &text) {
        (void)text;
        return false;
    }
    virtual void information(const std::string &text) = 0;
    virtual void error(const std::string &text) = 0;
};

} // namespace pravelo
