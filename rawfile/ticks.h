#pragma once
// Dates as the file stores them: .NET ticks, 100 ns since 0001-01-01 UTC in
// the proleptic Gregorian calendar.

#include <cstdint>
#include <cstdio>
#include <string>

namespace corvane::rawfile {

struct UtcTime {
    std::int64_t year = 1;
    std::int64_t month = 1;
    std::int64_t day = 1;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t ticks = 0; // within the second, 0..9999999
};

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;

// The calendar date and time of non-negative ticks.
constexpr UtcTime utcTimeOfTicks(std::int64_t ticks)
{
    constexpr std::int64_t secondsPerDay = 86'400;
    // Days from 0001-01-01 to 1970-01-01, so that the civil-date formula can
    // count from the epoch it is written for.
    constexpr std::int64_t daysToUnixEpoch = 719'162;
    const std::int64_t seconds = ticks / kTicksPerSecond;
    const std::int64_t secondOfDay = seconds % secondsPerDay;

    const std::int64_t shifted = seconds / secondsPerDay - daysToUnixEpoch + 719'468;
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
    const std::int64_t dayOfEra = shifted - era * 146'097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;

    UtcTime time;
    time.day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    time.month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    time.year = yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
    time.hour = secondOfDay / 3600;
    time.minute = secondOfDay / 60 % 60;
    time.second = secondOfDay % 60;
    time.ticks = ticks % kTicksPerSecond;
    return time;
}

static_assert(utcTimeOfTicks(636583869498310000).year == 2018);
static_assert(utcTimeOfTicks(636583869498310000).month == 4);
static_assert(utcTimeOfTicks(636583869498310000).day == 3);
static_assert(utcTimeOfTicks(636583869498310000).hour == 21);
static_assert(utcTimeOfTicks(636583869498310000).ticks == 8310000);

// How much of the second's fraction a date text shows.
enum class TickFraction {
    AllDigits, // all seven digits, as the vendor's library shows dates
    Trimmed,   // without trailing zeros, and none at all for a whole second
};

// Non-negative ticks as ISO 8601 / xs:dateTime in UTC,
// "YYYY-MM-DDThh:mm:ss.fffffffZ".
inline std::string isoDateTimeOfTicks(std::int64_t ticks, TickFraction fraction)
{
    const UtcTime t = utcTimeOfTicks(ticks);
    char text[96]; // room for any 64-bit field, so the format cannot truncate
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%07lld",
                  static_cast<long long>(t.year), static_cast<long long>(t.month),
                  static_cast<long long>(t.day), static_cast<long long>(t.hour),
                  static_cast<long long>(t.minute), static_cast<long long>(t.second),
                  static_cast<long long>(t.ticks));
    std::string result = text;
    if (fraction == TickFraction::Trimmed) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.')
            result.pop_back();
    }
    return result + 'Z';
}

} // namespace corvane::rawfile
