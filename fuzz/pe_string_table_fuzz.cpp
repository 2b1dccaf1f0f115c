// The satellite "MigrateRes.dll" is a file anyone may put beside the executable. Whatever its
// bytes, reading its string table stays inside them and gives texts no longer than a string
// table entry can be.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/posix/pe_string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto table = yx::PeStringTable::Parse(std::span<const std::uint8_t>(data, size), &error);
    if (!table) {
        if (error.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    for (std::uint32_t id = 0; id < 4096; ++id) {
        if (auto text = table->Find(id); text && (text->empty() || text->size() > 0xFFFF)) {
            __builtin_trap();
        }
    }
    return 0;
}
