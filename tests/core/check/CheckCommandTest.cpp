// The command line of the check: which arguments start it, which name its file, and what is refused.
#include "check/CheckCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pravelo {
namespace {

// One command line and what must come out of it. The file is compared on refused rows too, so a
// refusal still reports the first file it was given: "two_files" expects both "a.txt" and an
// error.
struct CommandCase {
    const char *row;
    std::vector<std::string> arguments;
    // Decides whether a leading slash marks an option. The same "/check" is a request when this is
    // true and no request, but no error either, when it is false.
    bool slashOptions;
    bool requested;
    std::string file;
    bool refused;
};

class CheckCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CheckCommandLine, IsReadAsTheAdminMeantIt) {
    const CommandCase &c = GetParam();
    const CheckCommand command = checkCommandFrom(c.arguments, c.slashOptions);
    EXPECT_EQ(command.requested, c.requested);
    EXPECT_EQ(command.reportFile, c.file);
    // Only the presence of an error is compared; its wording is free and is printed when the row
    // fails.
    EXPECT_EQ(!command.error.empty(), c.refused) << command.error;
}

// The row text becomes the end of the test's name, so it must be unique here and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckCommandLine,
    ::testing::Values(
        CommandCase{"none", {}, false, false, "", false},
        CommandCase{"another_option", {"--collect"}, false, false, "", false},
        CommandCase{"check", {"--check"}, false, true, "", false},
        CommandCase{"check_with_file", {"--check", "/tmp/report.txt"}, false, true, "/tmp/report.txt", false},
        CommandCase{"japanese_file", {"--check", "結果.txt"}, false, true, "結果.txt", false},
        CommandCase{"option_after_is_no_file", {"--check", "--verbose"}, false, true, "", false},
        CommandCase{"slash_on_windows", {"/check"}, true, true, "", false},
        CommandCase{"slash_capitals_on_windows", {"/CHECK", "C:\\r.txt"}, true, true, "C:\\r.txt", false},
        CommandCase{"slash_on_linux_is_a_path", {"/check"}, false, false, "", false},
        CommandCase{"two_files", {"--check", "a.txt", "b.txt"}, false, true, "a.txt", true},
        CommandCase{"twice", {"--check", "--check"}, false, true, "", true}),
    [](const auto &info) { return std::string(info.param.row); });

} // namespace
} // namespace pravelo
