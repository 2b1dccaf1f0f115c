#pragma once

#include <filesystem>
#include <string>

#include "platform/registry.h"

namespace yx::preview {

// Fills a registry from a small text file of keys and values:
//   [HKLM\SOFTWARE\Norvale Corvane\ORVIK 2009 Eng]   a key (created with its whole path)
//   "Location"=sz:C:\Program Files\...                a REG_SZ value of the key above
//   "YxMigrate"=dword:2                                a REG_DWORD value (decimal or 0x hex)
//   @=sz:Default                                       the key's default value
// Blank lines and lines starting with '#' are skipped. Returns an empty text on success,
// else what is wrong and on which line.
std::string LoadSampleRegistry(IRegistry& registry, const std::filesystem::path& file);

}  // namespace yx::preview
