/*
 * Translates between the item names of the command line and the bits of the item mask. One table
 * serves parsing, listing and the wrapped help text, so a name added to it is accepted, reported
 * and shown without any other change. Its order is the order in which ItemsOf and WrappedItemNames
 * give the names.
 */
#include "command/cli/item_names.h"

#include "session/item_mask.h"

namespace yx::command {

const std::vector<ItemName>& ItemNames() {
    static const std::vector<ItemName> names = {
        {"sysvars", MIG_SYSVARS},
        {"aliases", MIG_ALIASES},
        {"accelerators", MIG_ACCELERATORS},
        {"menus", MIG_MENU_FILES},
        {"keyboard", MIG_KEYBOARD_FILES},
        {"aliasfiles", MIG_ALIAS_FILES},
        {"product-linetypes", MIG_PRODUCT_LINETYPE},
        {"user-linetypes", MIG_USER_LINETYPE},
        {"product-hatch", MIG_PRODUCT_HATCH},
        {"user-hatch", MIG_USER_HATCH},
        {"fonts", MIG_FONT_FILES},
    };
    return names;
}

std::optional<std::uint32_t> ParseItems(std::string_view list, std::string* unknown) {
    // "all" and "none" count only as the whole list: inside one, as in "fonts,all", they are
    // unknown names.
    if (list == "all") {
        return MIG_ALL;
    }
    if (list == "none") {
        return 0u;
    }
    std::uint32_t mask = 0;
    std::size_t start = 0;
    for (;;) {
        // The min turns the npos after the last comma into the list's end, so the last name is cut
        // like the others. An empty list or a stray comma gives an empty name, which no entry
        // matches: "menus," is refused.
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string_view name = list.substr(start, end - start);
        bool found = false;
        for (const ItemName& item : ItemNames()) {
            if (item.name == name) {
                mask |= item.bit;
                found = true;
            }
        }
        if (!found) {
            if (unknown != nullptr) {
                *unknown = std::string(name);
            }
            return std::nullopt;
        }
        if (end == list.size()) {
            return mask;
        }
        start = end + 1;
    }
}

std::vector<std::string> ItemsOf(std::uint32_t mask) {
    std::vector<std::string> names;
    for (const ItemName& item : ItemNames()) {
        if ((mask & item.bit) != 0) {
            names.emplace_back(item.name);
        }
    }
    return names;
}

std::string WrappedItemNames(std::size_t indent) {
    const std::string margin(indent, ' ');
    const std::vector<ItemName>& items = ItemNames();
    std::string text;
    std::string line = margin;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string word = std::string(items[i].name) + (i + 1 < items.size() ? "," : "");
        // The 1 is the blank before the word, so a line may reach 79 columns. A line holding only
        // the margin takes any word, however long.
        if (line.size() > margin.size() && line.size() + 1 + word.size() > 79) {
            text += line + "\n";
            line = margin;
        }
        line += (line.size() > margin.size() ? " " : "") + word;
    }
    return text + line + "\n";
}

}  // namespace yx::command
