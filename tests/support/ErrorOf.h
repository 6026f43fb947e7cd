#pragma once

#include "base/AppError.h"

#include <functional>
#include <string>

namespace pravelo::testing {

// The message of the AppError a call raises; empty when it went through.
inline std::string errorOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const AppError &error) {
        return error.message();
    }
    return {};
}

} // namespace pravelo::testing
