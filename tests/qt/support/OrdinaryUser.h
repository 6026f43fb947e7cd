#pragma once

#include "qt/support/FileBytes.h"
#include "support/OrdinaryUser.h"

#include <QString>

namespace pravelo::testing {

// Hands a folder and everything in it to the tests' ordinary user (see support/OrdinaryUser.h).
inline bool giveToOrdinaryUser(const QString &path) {
    return giveToOrdinaryUser(localPath(path));
}

} // namespace pravelo::testing
