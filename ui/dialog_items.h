#pragma once

#include <array>
#include <cstdint>

#include "res/text_ids.h"
#include "session/item_mask.h"

namespace yx {

// The dialog's twelve items in the order they are inserted and shown. The values do not
// follow the screen order.
struct DialogItem {
    std::uint32_t textId;
    std::uint32_t bit;
    bool underUserProfiles;
};

inline constexpr std::array<DialogItem, 12> kDialogItems{{
    {text::kUserProfiles, 0, false},
    {text::kSystemVariables, MIG_SYSVARS, true},
    {text::kCommandAliases, MIG_ALIASES, true},
    {text::kKeyboardAccelerators, MIG_ACCELERATORS, true},
    {text::kMenuFiles, MIG_MENU_FILES, true},
    {text::kKeyboardFiles, MIG_KEYBOARD_FILES, true},
    {text::kAliasFiles, MIG_ALIAS_FILES, true},
    {text::kProductLineFiles, MIG_PRODUCT_LINETYPE, false},
    {text::kUserLineFiles, MIG_USER_LINETYPE, false},
    {text::kProductHatchPatterns, MIG_PRODUCT_HATCH, false},
    {text::kUserHatchPatterns, MIG_USER_HATCH, false},
    {text::kFontFiles, MIG_FONT_FILES, false},
}};

}  // namespace yx
