#pragma once

// A fuzzer's invariant: a broken one stops the run with its description, which libFuzzer reports as a crash
// and keeps the input for.
#include <cstdio>
#include <cstdlib>

namespace pravelo::fuzz {

inline void require(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace pravelo::fuzz
