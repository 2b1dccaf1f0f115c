#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <vector>

#include "command/command_names.h"

namespace yx::command {

using Json = nlohmann::ordered_json;

// The version of what --json prints, in every object as "schema". It grows when a field
// changes its meaning or goes; fields may be added without it.
inline constexpr int kJsonSchema = 1;

// A new object for --json, its "schema" first.
Json JsonObject();

// The object as printed: indented, one document a line at its end. Text that is not UTF-8
// is mended, never a reason to fail.
std::string DumpJson(const Json& object);

// The exit status as a word for scripts: "usage", "prefix", "server" ...
std::string StatusCode(int status);

// {"schema":N,"error":{"status":..,"code":..,"message":..}}: what a command that failed
// prints with --json, details (the lines of a refusal) as an array when there are any.
std::string JsonError(int status, const std::string& message,
                      const std::vector<std::string>& details = {});

// A registry value as its type and its whole data: {"type":"REG_SZ","data":"..."}, a
// REG_DWORD or REG_QWORD as a number, REG_MULTI_SZ as an array of strings, REG_BINARY and
// other types as hex. Data that does not have its type's form (a REG_DWORD of three bytes, a
// string without its terminator) is given as "hex" instead of "data", so that the bytes are
// always told exactly.
Json TypedValue(std::uint32_t type, std::span<const std::uint8_t> data);

}  // namespace yx::command
