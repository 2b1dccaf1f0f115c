#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command/command_names.h"
#include "command/status/status_facts.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/module_services.h"
#include "platform/registry.h"

namespace yx::command {

// The releases below both maker keys of the machine in registry, a view of that bitness; only
// reads.
std::vector<StatusRelease> GatherReleases(IRegistry& registry, ProcessBitness bitness,
                                          IFileSystem& files, IModuleServices& modules,
                                          IEnvironment& environment);

// The newest release, chosen as a migration without --app-dir chooses it, and what the
// current user's keys hold of it, read through registry (the view of facts.view); or, in
// facts.noNewest, why there is none. Only reads.
void GatherNewest(StatusFacts& facts, IRegistry& registry, IFileSystem& files,
                  IModuleServices& modules, IEnvironment& environment);

// The last line of a notes.log's text that holds anything, or nothing.
std::optional<std::string> LastLine(const std::string& text);

}  // namespace yx::command
