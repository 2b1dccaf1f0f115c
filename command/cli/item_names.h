#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_names.h"

namespace yx::command {

// The names by which the command line names the dialog's items, each one bit of the item
// mask, in the order the dialog shows them.
struct ItemName {
    std::string_view name;
    std::uint32_t bit;
};
const std::vector<ItemName>& ItemNames();

// A comma-separated list of item names, "all" or "none", as a mask. Nothing, with the
// offending name in unknown, when a name is not one of them. Names may repeat.
std::optional<std::uint32_t> ParseItems(std::string_view list, std::string* unknown);

// The names of the items a mask holds, in the dialog's order.
std::vector<std::string> ItemsOf(std::uint32_t mask);

// Every item's name, a comma after each but the last, in lines indented by indent blanks that
// end before column 80: the list --help shows.
std::string WrappedItemNames(std::size_t indent);

}  // namespace yx::command
