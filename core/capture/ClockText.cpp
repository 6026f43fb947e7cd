/*
 * Formats local times as fixed-width text and reads the clock text back. clockText and
 * clockTextTime share one layout and must change together, while printedTime drops the seconds and
 * has no reader here.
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

std::optional<LocalTime> clockTextTime(std::string_view text) {
    // Checked first, so the fixed positions read below are all inside the text: eight digits, a
    // hyphen and six digits make 15.
    if (text.size() != 15 || text[8] != '-')
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(4, 2), day = number(6, 2);
    // Position 8 is the hyphen, so the hour starts at 9: "20240305-140709" gives 14, 7 and 9.
    const auto hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    return LocalTime{*year, *month, *day, *hour, *minute, *second};
}

std::string printedTime(const LocalTime &time) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute);
    return text;
}

LocalTime localTimeNow() {
    const std::time_t now = std::time(nullptr);
    // Called on the window's thread only.
    const std::tm *local = std::localtime(&now);
    // localtime gives null for a time it can't convert; a fixed date stands in.
    if (!local)
        return {1970, 1, 1, 0, 0, 0};
    // tm counts years from 1900 and months from 0: 124 and 2 mean March 2024.
    return {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
            local->tm_hour,        local->tm_min,     local->tm_sec};
}

} // namespace pravelo
