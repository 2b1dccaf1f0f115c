#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/own_files.h"
#include "platform/registry.h"

namespace yx::safety {

// How many complete backups the library keeps when no policy says otherwise.
inline constexpr std::uint32_t kDefaultKeptBackups = 10;
// An administrator's machine policy: HKLM\SOFTWARE\Policies\YxMiglib, value KeepBackups.
inline constexpr char16_t kPolicyKey[] = u"SOFTWARE\\Policies\\YxMiglib";
inline constexpr char16_t kKeepBackupsValue[] = u"KeepBackups";
// The line a backup that could not be begun leaves, in the backups' folder.
inline constexpr char kNotesName[] = "notes.log";
// Past this a notes file starts again with its newest line, so no reader needs more.
inline constexpr std::size_t kLargestNotes = 1u << 20;

// The backups to keep: the policy's REG_DWORD (0 keeps none), else the default.
std::uint32_t KeptBackups(IRegistry& registry);

// Removes the complete backups in root past the newest keep, oldest first (in the order of
// their sequence, then of their ids). Backups of runs stopped on their way are left: they are
// what an undo of such a run needs. Removes nothing it cannot tell the order of.
void RemoveOldBackups(IOwnFiles& own, const OwnPath& root, std::uint32_t keep);

// Adds line (ending in '\n') to the file at path, made when missing: the whole file is written
// anew beside it and put in its place, so that a reader never sees half of it.
OwnStatus AppendNote(IOwnFiles& own, const OwnPath& path, std::string_view line);

}  // namespace yx::safety
