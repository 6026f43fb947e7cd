// The teacher's side started from a shortcut or a terminal.
#include "capture/CommandLine.h"

#include "base/Text.h"

#include <gtest/gtest.h>

namespace pravelo {
namespace {

// The folder is the argument right after the collect option, wherever that option stands. A
// leading hyphen marks the next argument as an option, while a leading slash does not: /mnt/提出/3-2
// is taken as a folder although /collect is an option.
TEST(CommandLine, TheCollectOptionsAndTheirFolder) {
    struct Row {
        const char *what;
        std::vector<std::string> arguments;
        StartMode mode;
        // UTF-8 text as typed; empty when the request must carry no folder.
        std::optional<std::string> folder;
    };
    const Row rows[] = {
        {"nothing: the strip", {}, StartMode::Strip, std::nullopt},
        {"a toolkit's option: the strip", {"-platform", "xcb"}, StartMode::Strip, std::nullopt},
        {"--collect alone: the chooser", {"--collect"}, StartMode::Collect, std::nullopt},
        {"--collect and a folder", {"--collect", "/mnt/提出/3-2"}, StartMode::Collect, "/mnt/提出/3-2"},
        {"Windows' /collect and a drive", {"/collect", "H:\\3-2"}, StartMode::Collect, "H:\\3-2"},
        {"Windows' /collect and a UNC path",
         {"/collect", "\\\\srv\\share\\3-2"},
         StartMode::Collect,
         "\\\\srv\\share\\3-2"},
        {"an option after it is no folder", {"--collect", "--verbose"}, StartMode::Collect, std::nullopt},
        {"after a toolkit's option", {"-style", "fusion", "--collect", "3-2"}, StartMode::Collect, "3-2"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const StartRequest request = parseCommandLine(row.arguments);
        EXPECT_EQ(request.mode, row.mode);
        // Ends the test on a mismatch, so the request's folder is never dereferenced while empty.
        ASSERT_EQ(request.folder.has_value(), row.folder.has_value());
        if (row.folder) {
            // Compared as paths, with the expected text converted from UTF-8 first.
            EXPECT_EQ(*request.folder, pathFromUtf8(*row.folder));
        }
    }
}

} // namespace
} // namespace pravelo
