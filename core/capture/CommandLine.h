#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pravelo {

// What the program was started to do: the student's strip, or the teacher's collection of a hand-in folder.
enum class StartMode { Strip, Collect };

struct StartRequest {
    StartMode mode = StartMode::Strip;
    std::optional<std::filesystem::path> folder; // --collect FOLDER
};

// The arguments after the program's name (UTF-8): "--collect [FOLDER]", on Windows also "/collect"; the rest
// is left to the toolkit.
StartRequest parseCommandLine(const std::vector<std::string> &arguments);

} // namespace pravelo
