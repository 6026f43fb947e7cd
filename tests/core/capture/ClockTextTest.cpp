/*
 * Checks the two ways a local time becomes text and the one way back. A clock text of the form
 * date, hyphen, time is parsed strictly, and whatever parses must give the same text when written
 * again. The printed form is shorter and drops the seconds.
 */
#include "capture/ClockText.h"

#include <gtest/gtest.h>

#include <optional>

namespace pravelo {
namespace {

bool sameTime(const LocalTime &a, const LocalTime &b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// The printed time is read back from the clock text that names the backup, so both tell the same minute.
TEST(ClockText, ReadsBackOnlyWhatItWrites) {
    struct Row {
        const char *what;
        const char *text;
        // Empty where the text must be refused.
        std::optional<LocalTime> expected;
    };
    const Row rows[] = {
        {"a clock text", "20270102-030405", LocalTime{2027, 1, 2, 3, 4, 5}},
        {"the last second of a year", "20261231-235959", LocalTime{2026, 12, 31, 23, 59, 59}},
        {"the placeholder before the first tick", "ednow", std::nullopt},
        {"empty", "", std::nullopt},
        {"no hyphen", "20270102 030405", std::nullopt},
        {"a digit short", "20270102-03040", std::nullopt},
        {"a digit over", "20270102-0304050", std::nullopt},
        {"a letter among the digits", "2027010x-030405", std::nullopt},
        {"a sign among the digits", "2027-102-030405", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<LocalTime> time = clockTextTime(row.text);
        // Has to stop the row on a mismatch, since the expected time is dereferenced below once a
        // time was read.
        ASSERT_EQ(time.has_value(), row.expected.has_value());
        if (time) {
            EXPECT_TRUE(sameTime(*time, *row.expected));
            EXPECT_EQ(clockText(*time), row.text) << "read back as written";
        }
    }
}

// With 59 seconds, rounding would print 03:05 instead of 03:04.
TEST(ClockText, PrintedTimeIsDateAndMinuteWithLeadingZeros) {
    EXPECT_EQ(printedTime({2027, 1, 2, 3, 4, 59}), "2027/01/02 03:04")
        << "the seconds are left out, not rounded";
    EXPECT_EQ(printedTime({2026, 12, 31, 23, 59, 0}), "2026/12/31 23:59");
}

} // namespace
} // namespace pravelo
