#pragma once

#include <string>

#include "command/command_names.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/module_services.h"
#include "platform/registry.h"

namespace yx::command {

// Where a migration puts the running release's files, as the library decides it: the
// running release's installation "Location", or ORVIK's own directory when it has none.
// Only reads; empty when the catalogue beside ORVIK cannot be read.
std::u16string TargetDirectory(IRegistry& registry, IFileSystem& files, IModuleServices& modules,
                               IEnvironment& environment);

}  // namespace yx::command
