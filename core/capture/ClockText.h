#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// The time a clock text names; none for any other text (the placeholder "ednow" before the first tick).
std::optional<LocalTime> clockTextTime(std::string_view text);

// "yyyy/mm/dd hh:nn", the press time printed under the picture.
std::string printedTime(const LocalTime &time);

// The system's local time now.
LocalTime localTimeNow();

} // namespace pravelo
