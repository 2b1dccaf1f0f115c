// Windows file times as UTC text, to the 100 ns they hold.
#include <cstdio>

#include "bundle/manifest.h"

namespace yx::bundle {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kDaysFrom1601To1970 = 134774;

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so that a leap day is the last day of its year; January and
    // February belong to the year before.
    year -= month <= 2;
    // Rounds down for negative years too: -1 falls in era -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Months run from March as 0 to February as 11; adding -3 to an unsigned month wraps round to
    // the right value. The fraction gives the days before the month: May is 2, and (153 * 2 + 2) /
    // 5 = 61, which is March and April.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the days in 400 years, and 719468 moves day 0 from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era only: day 146096 would otherwise give year 400 instead of 399.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Undoes the month formula above: day 306 gives index 10, which is January, and day 1 of it.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

}  // namespace

std::string FileTimeText(std::uint64_t fileTime) {
    const std::uint64_t seconds = fileTime / kTicksPerSecond;
    const std::int64_t days = static_cast<std::int64_t>(seconds / 86400) - kDaysFrom1601To1970;
    const unsigned secondOfDay = static_cast<unsigned>(seconds % 86400);
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    char text[40];
    // The fraction is padded to seven digits, so one tick reads ".0000001". Four digits are only
    // the least width for the year: a file time past 9999 gives a longer text, which
    // ParseFileTimeText refuses.
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u.%07lluZ",
                  static_cast<long long>(year), month, day, secondOfDay / 3600,
                  secondOfDay / 60 % 60, secondOfDay % 60,
                  static_cast<unsigned long long>(fileTime % kTicksPerSecond));
    return text;
}

std::optional<std::uint64_t> ParseFileTimeText(std::string_view text) {
    // Exactly the form FileTimeText writes: 28 characters.
    static constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:dd.dddddddZ";
    if (text.size() != kForm.size()) {
        return std::nullopt;
    }
    // Once this has passed, the fields can be read at fixed offsets with no further check for
    // digits.
    for (std::size_t at = 0; at < kForm.size(); ++at) {
        const bool digit = text[at] >= '0' && text[at] <= '9';
        if (kForm[at] == 'd' ? !digit : text[at] != kForm[at]) {
            return std::nullopt;
        }
    }
    auto number = [&](std::size_t at, std::size_t length) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < length; ++i) {
            value = value * 10 + static_cast<std::uint64_t>(text[at + i] - '0');
        }
        return value;
    };
    const std::uint64_t year = number(0, 4);
    const unsigned month = static_cast<unsigned>(number(5, 2));
    const unsigned day = static_cast<unsigned>(number(8, 2));
    const std::uint64_t hour = number(11, 2);
    const std::uint64_t minute = number(14, 2);
    const std::uint64_t second = number(17, 2);
    // The lower bound on the year keeps the day count below from going negative before it is cast
    // to unsigned. A leap second, written as 60, is refused.
    if (year < 1601 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59) {
        return std::nullopt;
    }
    const std::int64_t days =
        DaysFromCivil(static_cast<std::int64_t>(year), month, day) + kDaysFrom1601To1970;
    const std::uint64_t ticks =
        ((static_cast<std::uint64_t>(days) * 86400 + hour * 3600 + minute * 60 + second) *
         kTicksPerSecond) +
        number(20, 7);
    // A day past the month's end (February 30) would come back as another date.
    if (FileTimeText(ticks) != text) {
        // For example, 2023-02-30 counts as the same day as 2023-03-02 and is written back as
        // that.
        return std::nullopt;
    }
    return ticks;
}

}  // namespace yx::bundle
