#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "safety/keep_newer_file_system.h"

namespace yx::command {

// A file of the running release that --keep-newer left as it was: changed there after the
// file that would have replaced it.
struct KeptFile {
    std::string file;  // as a Windows path
    std::string source;
    std::int64_t modified = 0;  // nanoseconds since the Unix epoch
    std::int64_t sourceModified = 0;
};

std::vector<KeptFile> KeptFiles(const std::vector<safety::KeptNewerFile>& kept);

// A modification time in UTC to the nanosecond: "2026-12-20T10:00:00.123456789Z".
std::string ModifiedText(std::int64_t nanoseconds);

// "Kept newer: nothing." or the count and a line for each file.
void AppendKeptText(const std::vector<KeptFile>& kept, std::string& out);
// [{"file":..,"modified":..,"source":..,"sourceModified":..}], the times as ModifiedText.
nlohmann::ordered_json KeptJson(const std::vector<KeptFile>& kept);

}  // namespace yx::command
