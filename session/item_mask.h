#pragma once

#include <cstdint>

namespace yx {

// The item mask: which kinds of setting and file a migration carries.
inline constexpr std::uint32_t MIG_SYSVARS = 0x001;
inline constexpr std::uint32_t MIG_ACCELERATORS = 0x002;
inline constexpr std::uint32_t MIG_ALIASES = 0x004;
inline constexpr std::uint32_t MIG_PRODUCT_HATCH = 0x008;
inline constexpr std::uint32_t MIG_USER_HATCH = 0x010;
inline constexpr std::uint32_t MIG_PRODUCT_LINETYPE = 0x020;
inline constexpr std::uint32_t MIG_USER_LINETYPE = 0x040;
inline constexpr std::uint32_t MIG_MENU_FILES = 0x080;
inline constexpr std::uint32_t MIG_KEYBOARD_FILES = 0x100;
inline constexpr std::uint32_t MIG_ALIAS_FILES = 0x200;
inline constexpr std::uint32_t MIG_FONT_FILES = 0x400;
inline constexpr std::uint32_t MIG_ALL = 2047;

// The migration-state marker "YxMigrate" of the running release's Profiles key.
inline constexpr std::uint32_t MARKER_DECLINED = 1;
inline constexpr std::uint32_t MARKER_MIGRATED = 2;

}  // namespace yx
