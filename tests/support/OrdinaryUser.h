#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pravelo::testing {

// Root ignores permission bits, so checks of read-only folders and unreadable files run their work as an
// ordinary user: in a child process with the ids of $TEST_USER (or "nobody"). `work` returns what the parent
// compares; empty optional when the child could not be run or did not finish. POSIX only.
std::optional<std::string> runAsOrdinaryUser(const std::function<std::string()> &work);

// Hands a folder and everything in it to that user (nothing to do when the tests already run as one).
bool giveToOrdinaryUser(const std::filesystem::path &path);

} // namespace pravelo::testing
