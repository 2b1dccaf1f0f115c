/*
 * Prepares the files a migration kept instead of replacing them, for the report's text and JSON.
 * KeptFiles converts the paths to UTF-8, and both writers take its list and format times through
 * ModifiedText, so the two forms show the same times.
 */
#include "command/report/kept_files.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "command/report/printable_text.h"
#include "common/utf.h"

namespace yx::command {
namespace {

constexpr std::int64_t kPerSecond = 1'000'000'000;
constexpr std::int64_t kPerDay = 86'400;

// Rounded down, for times before 1970 too.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

std::vector<KeptFile> KeptFiles(const std::vector<safety::KeptNewerFile>& kept) {
    std::vector<KeptFile> files;
    files.reserve(kept.size());
    for (const safety::KeptNewerFile& file : kept) {
        files.push_back({Utf16ToUtf8(file.destination), Utf16ToUtf8(file.source),
                         file.destinationModified, file.sourceModified});
    }
    return files;
}

std::string ModifiedText(std::int64_t nanoseconds) {
    // Rounding down keeps the fraction between 0 and 999999999 before 1970 too: -1 nanosecond is
    // second -1 with fraction 999999999, shown as 1969-12-31T23:59:59.999999999Z.
    const std::int64_t seconds = FloorDiv(nanoseconds, kPerSecond);
    const std::int64_t fraction = nanoseconds - seconds * kPerSecond;
    const std::int64_t days = FloorDiv(seconds, kPerDay);
    const std::int64_t inDay = seconds - days * kPerDay;
    // The civil date of a day count (days from 1970-01-01), in the proleptic Gregorian calendar.
    const std::int64_t z = days + 719468;
    // Days now count from 0000-03-01. With years that begin in March the leap day comes last and
    // shifts no other month. An era is 400 years, always 146097 days.
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Five months from March on have 153 days, which gives mp from 0 for March to 11 for February.
    // For 1970-01-01, z is 719468, era 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306; mp is
    // then 10, so day 1 of month 1.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February still belong to the March year before, hence the 1: 369 + 1600 + 1 is
    // 1970.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[160];  // room for any int64 fields, which -Wformat-truncation counts
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%09lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(inDay / 3600),
                  static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60),
                  static_cast<long long>(fraction));
    return text;
}

void AppendKeptText(const std::vector<KeptFile>& kept, std::string& out) {
    if (kept.empty()) {
        out += "Kept newer: nothing.\n";
        return;
    }
    out += "Kept newer: " + std::to_string(kept.size()) + "\n";
    for (const KeptFile& file : kept) {
        out += "  " + Printable(file.file) + " (modified " + ModifiedText(file.modified) +
               "), not replaced by " + Printable(file.source) + " (modified " +
               ModifiedText(file.sourceModified) + ")\n";
    }
}

nlohmann::ordered_json KeptJson(const std::vector<KeptFile>& kept) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const KeptFile& file : kept) {
        // Paths go in without Printable, since the JSON writer does its own escaping and a script
        // needs the real path.
        list.push_back({{"file", file.file},
                        {"modified", ModifiedText(file.modified)},
                        {"source", file.source},
                        {"sourceModified", ModifiedText(file.sourceModified)}});
    }
    return list;
}

}  // namespace yx::command
