#pragma once

#include <string>

namespace pravelo {

struct LocalTime {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;
    int hour = 0; // 0..23
    int minute = 0;
    int second = 0;
};

// "yyyymmdd-hhnnss", the clock text that names backups.
std::string clockText(const LocalTime &time);

// The system's local time now.
LocalTime localTimeNow();

} // namespace pravelo
