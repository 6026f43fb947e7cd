#pragma once

#include <QtGlobal>

namespace pravelo::testing {

// What this process holds right now, read from /proc.
struct ProcessFigures {
    qint64 residentKb = 0;        // VmRSS
    int openFiles = 0;            // entries of /proc/self/fd
    int sharedMemorySegments = 0; // System V segments created by this process and not yet removed

    static ProcessFigures now();
};

} // namespace pravelo::testing
