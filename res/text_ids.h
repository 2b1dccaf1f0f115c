#pragma once

#include <cstdint>

namespace yx::text {

inline constexpr std::uint32_t kResourceFileDestroyed = 2001;
inline constexpr std::uint32_t kNoEarlierRelease = 2002;
inline constexpr std::uint32_t kRepeatQuestion = 2003;
inline constexpr std::uint32_t kUserProfiles = 2004;
inline constexpr std::uint32_t kSystemVariables = 2005;
inline constexpr std::uint32_t kCommandAliases = 2006;
inline constexpr std::uint32_t kKeyboardAccelerators = 2007;
inline constexpr std::uint32_t kMenuFiles = 2008;
inline constexpr std::uint32_t kKeyboardFiles = 2009;
inline constexpr std::uint32_t kAliasFiles = 2010;
inline constexpr std::uint32_t kProductLineFiles = 2011;
inline constexpr std::uint32_t kUserLineFiles = 2012;
inline constexpr std::uint32_t kProductHatchPatterns = 2013;
inline constexpr std::uint32_t kUserHatchPatterns = 2014;
inline constexpr std::uint32_t kFontFiles = 2015;
inline constexpr std::uint32_t kCaption = 2016;
inline constexpr std::uint32_t kHeading = 2017;
inline constexpr std::uint32_t kLanguageTag = 2018;
// The terminal world's own texts, which a satellite may translate too.
inline constexpr std::uint32_t kHelpFileMissing = 2019;
inline constexpr std::uint32_t kNoHelpViewer = 2020;
inline constexpr std::uint32_t kHelpTopicInIndex = 2021;
inline constexpr std::uint32_t kTerminalTooSmall = 2022;
// The dialog's line while a migration runs: the item being migrated, then the files copied.
inline constexpr std::uint32_t kProgressItem = 2023;
inline constexpr std::uint32_t kProgressFiles = 2024;

}  // namespace yx::text
