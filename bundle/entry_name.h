#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace yx::bundle {

// Why an entry's name in a bundle may not be taken as a relative Windows path below the
// place it is put: absolute, a drive, a ".." or empty part, a device name (CON, NUL, COM1...,
// with any extension), a character Windows cannot hold in a name (< > : " | ? *, \, a control
// character), a part ending in a dot or a blank (which Windows drops), or not UTF-8. Nothing
// when the name is fit. Parts are separated by "/", as in every ZIP archive.
std::optional<std::string> EntryNameProblem(std::string_view name);

}  // namespace yx::bundle
