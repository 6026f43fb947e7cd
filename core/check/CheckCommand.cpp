/*
 * Scans the arguments for the check option, in any letter case, and takes the argument after it as
 * the report file; arguments before the option are ignored.
 */
#include "check/CheckCommand.h"

#include <algorithm>
#include <cctype>

namespace pravelo {

namespace {

std::string lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // UTF-8 bytes can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool isOption(const std::string &argument, bool slashOptions) {
    return argument.starts_with("-") || (slashOptions && argument.starts_with("/"));
}

} // namespace

CheckCommand checkCommandFrom(const std::vector<std::string> &arguments, bool slashOptions) {
    CheckCommand command;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string option = lower(arguments[i]);
        if (option != "--check" && !(slashOptions && option == "/check"))
            continue;
        if (command.requested) {
            command.error = arguments[i] + " が二度指定されています。";
            return command;
        }
        command.requested = true;
        // Another option is never taken as the file. Without slashOptions, "/tmp/r.txt" is a file
        // name; with them it counts as an option.
        if (i + 1 < arguments.size() && !isOption(arguments[i + 1], slashOptions)) {
            command.reportFile = arguments[++i];
            if (i + 1 < arguments.size() && !isOption(arguments[i + 1], slashOptions))
                command.error = "結果を書き込むファイルは一つだけ指定できます (" + arguments[i + 1] + ")。";
        }
    }
    return command;
}

} // namespace pravelo
