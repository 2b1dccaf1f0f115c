#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "bundle/bundle_reader.h"
#include "command/bundle/export_failure.h"
#include "command/bundle/export_files.h"
#include "command/report/text_output.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/module_services.h"
#include "platform/own_files.h"
#include "platform/registry.h"

namespace yx::command {

// What an export reads, wherever it runs: the registry and files the release is installed in
// (a prefix's, or this computer's), the modules a session is made with (finding the
// installation reads no texts) and the environment its user folders come from.
struct ExportSource {
    IRegistry& registry;
    IFileSystem& files;
    IModuleServices& modules;
    IEnvironment& environment;
    SupportFileReader readFile;
};

struct ExportRequest {
    std::u16string release;  // as ChooseExportRelease chose it
    std::uint32_t items = 0;
    int bitness = 64;
    std::string loginName;  // the bundle's "createdBy" when USERNAME is not set
    std::time_t now = 0;
};

// The release's current profile whole and the support files of the items, with the manifest
// that names them, as a bundle holds them. What is passed over is told on err; nothing, with
// the exit status and the reason, when the profile is missing or cannot be read whole.
std::optional<bundle::Bundle> GatherExport(const ExportSource& source, const ExportRequest& request,
                                           ITextOutput& err, ExportFailure* failure);

// The bundle written to target (shownTarget in the messages) through a temporary renamed over
// it, and what it holds told on out. The exit status: 0, or 5 when it cannot be made.
int WriteExport(const bundle::Bundle& content, std::time_t now, IOwnFiles& own,
                const OwnPath& target, const std::string& shownTarget,
                const std::function<void()>& beforeRename, ITextOutput& out, ITextOutput& err);

}  // namespace yx::command
