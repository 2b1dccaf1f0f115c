#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command/command_names.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/module_services.h"
#include "platform/registry.h"

namespace yx::command {

// The names of the subkeys of a maker's key below HKEY_LOCAL_MACHINE ("SOFTWARE\\Tarnwick").
std::vector<std::u16string> ReleasesBelow(IRegistry& registry, const std::u16string& makerKey);

// ORVIK's directory when none is given: the "Location" of the newest release installed, as
// the releases' keys below HKEY_LOCAL_MACHINE name them, among those whose directory holds the
// catalogue. Nothing, with the reason, when there is none, or when several releases of that
// year are installed (one per language): which of them is meant, the command cannot tell.
std::optional<std::u16string> NewestReleaseDirectory(IRegistry& registry, IFileSystem& files,
                                                     IModuleServices& modules,
                                                     IEnvironment& environment, std::string* error);

}  // namespace yx::command
