/*
 * Reads the system's local time and formats it as zero-padded text, so that texts with four-digit
 * years sort in time order.
 */
#include "capture/ClockText.h"

#include <cstdio>
#include <ctime>

namespace pravelo {

std::string clockText(const LocalTime &time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

LocalTime localTimeNow() {
    const std::time_t now = std::time(nullptr);
    // Called on the window's thread only.
    const std::tm *local = std::localtime(&now);
    if (!local)
        return {1970, 1, 1, 0, 0, 0};
    // std::tm counts years from 1900 and months from 0: 125 and 0 become 2025 and 1.
    return {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
            local->tm_hour,        local->tm_min,     local->tm_sec};
}

} // namespace pravelo
