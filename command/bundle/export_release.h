#pragma once

#include <optional>
#include <string>

#include "command/bundle/export_failure.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/module_services.h"
#include "platform/registry.h"

namespace yx::command {

// Where an export looks, as its messages name it ("the prefix", "this computer"), and what
// else would choose the release there.
struct ExportWhere {
    std::string place;
    std::string otherChoice;  // ", or give --app-dir"; empty when there is none
};

// The running ORVIK, where the host found its directory: what the dialog would offer.
struct RunningOrvik {
    std::u16string appDirectory;
    IModuleServices& modules;  // ORVIK's modules, its satellite in force
};

// The earlier release an export reads, and the exit status with the reason when there is
// none: release as given (its Profiles key must exist); else, with the running ORVIK, the
// first release its dialog would list (the library's choice of earlier releases, sorted as
// the dialog's box sorts them); else the one 2009 release below the earlier maker's key, and
// a usage error naming them when there are several.
std::optional<std::u16string> ChooseExportRelease(IRegistry& registry, IFileSystem& files,
                                                  IEnvironment& environment,
                                                  const std::optional<std::string>& release,
                                                  const std::optional<RunningOrvik>& running,
                                                  const ExportWhere& where, ExportFailure* failure);

}  // namespace yx::command
