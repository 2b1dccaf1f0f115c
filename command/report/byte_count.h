#pragma once

#include <cstdint>
#include <string>

namespace yx::command {

// The unit a byte count is shown in: -1 for bytes, else 0 to 3 for KB to TB.
int ByteUnit(std::uint64_t bytes);
// The count in that unit, to one decimal ("48.2"); plain digits for bytes.
std::string InByteUnit(std::uint64_t bytes, int unit);
// "KB" … "TB"; "bytes" for -1.
const char* ByteUnitName(int unit);

// "1.5 MB", "980 bytes".
std::string ByteCount(std::uint64_t bytes);

}  // namespace yx::command
