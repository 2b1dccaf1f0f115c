/*
 * Scales byte counts by 1024 and formats them. Choosing the unit is kept apart from formatting in
 * it, so that a caller can show several counts in one unit.
 */
#include "command/report/byte_count.h"

#include <cstdio>

namespace yx::command {
namespace {

constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};

}  // namespace

int ByteUnit(std::uint64_t bytes) {
    if (bytes < 1024) {
        return -1;
    }
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // Stops at 3, the last index of kUnits, so the largest counts stay in TB. 1572864 bytes are
    // 1536.0 at unit 0, then 1.5 at unit 1.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return unit;
}

std::string InByteUnit(std::uint64_t bytes, int unit) {
    if (unit < 0) {
        return std::to_string(bytes);
    }
    double value = static_cast<double>(bytes) / 1024.0;
    for (int i = 0; i < unit; ++i) {
        value /= 1024.0;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

const char* ByteUnitName(int unit) { return unit < 0 ? "bytes" : kUnits[unit]; }

std::string ByteCount(std::uint64_t bytes) {
    const int unit = ByteUnit(bytes);
    if (unit < 0) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    return InByteUnit(bytes, unit) + " " + kUnits[unit];
}

}  // namespace yx::command
