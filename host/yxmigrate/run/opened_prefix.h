#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/cli/command_options.h"
#include "platform/posix/dosdevices.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/wine_prefix_registry.h"

namespace yx::cli {

// The prefix a run works on: its registry, locked and loaded, its drives, and ORVIK's
// directory in it.
struct OpenedPrefix {
    std::string path;
    std::unique_ptr<wine::WinePrefixRegistry> registry;
    std::vector<DosDrive> drives;
    std::optional<PosixFileSystem> files;
    std::u16string appDirectory;  // a Windows path
};

struct OpenFailure {
    int status = 0;
    std::string message;
};

// Locks and loads the prefix the options name and finds ORVIK's directory in it; nothing,
// with the exit status and the reason, when the prefix or the directory cannot be used.
// Waiting for another run's lock (as long as the options say) is told on err. whileReading is the
// registry's hook of that name (wine::PrefixOptions).
std::unique_ptr<OpenedPrefix> OpenPrefix(
    const CommandOptions& options, std::FILE* err, OpenFailure* failure,
    const std::function<void(const std::string& path)>& whileReading = nullptr);

}  // namespace yx::cli
