#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace yx::cli {

// What tells a file from a changed one: its size and a 64-bit FNV-1a hash of its bytes, as
// "size:hash". It tells accidental change (a program that wrote the file since), which is
// all an undo has to guard against; it is no defence against someone forging a file.
std::optional<std::string> FileDigest(const std::string& hostPath);

}  // namespace yx::cli
