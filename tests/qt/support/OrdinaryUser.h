#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace pravelo::testing {

// Root ignores permission bits, so checks of read-only folders and unreadable files run their work as an
// ordinary user: in a child process with the ids of $TEST_USER (or "nobody"). `work` returns what the parent
// compares; empty optional when the child could not be run or did not finish.
std::optional<QByteArray> runAsOrdinaryUser(const std::function<QByteArray()> &work);

// Hands a folder and everything in it to that user (nothing to do when the tests already run as one).
bool giveToOrdinaryUser(const QString &path);

} // namespace pravelo::testing
