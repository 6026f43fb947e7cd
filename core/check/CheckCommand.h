#pragma once

#include <string>
#include <vector>

namespace pravelo {

// `Pravelo --check [FILE]` (on Windows also `/check`): the self-check without a window, the report on
// standard output and, with FILE, in that file as UTF-8.
struct CheckCommand {
    bool requested = false;
    std::string reportFile; // UTF-8; empty: none
    std::string error;      // in Japanese, for standard error; empty when the line was understood
};

// From the arguments after the program's name (UTF-8). Arguments that are not about the check are left to
// the rest of the program.
CheckCommand checkCommandFrom(const std::vector<std::string> &arguments, bool slashOptions);

} // namespace pravelo
