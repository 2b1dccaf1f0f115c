#pragma once

#include <string>
#include <vector>

#include "command/report/report_output.h"
#include "safety/preview_report.h"

namespace yx::command {

// What --dry-run tells: the run's report, and what the rehearsed run would change (the
// registry from the journal, the files from the rehearsal's Directories and Files).
struct Preview {
    RunSummary summary;
    safety::RegistryPreview registry;
    std::vector<std::u16string> directories;
    std::vector<safety::RehearsedFile> files;
};

// The preview's values written as the command's report writes them.
const safety::PreviewWriting& CommandWriting();

std::string PreviewText(const Preview& preview);
std::string PreviewJson(const Preview& preview);

}  // namespace yx::command
