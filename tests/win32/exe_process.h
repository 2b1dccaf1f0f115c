#pragma once

// yxmigrate.exe started as a script starts it, its output going to files, and the registry
// read whole below a key: what the suites of the command compare.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace yx::test {

struct Ran {
    DWORD status = ~DWORD{0};
    std::string out;  // the bytes written, as a file receives them
    std::string err;
};

// The whole content of a file; empty when it cannot be read.
std::string Contents(const std::filesystem::path& path);

// Runs the program exe with arguments, standard output and error going to files; drive, when
// given, works its windows meanwhile.
Ran RunProgram(const std::filesystem::path& exe, const std::vector<std::wstring>& arguments,
               const std::function<void(DWORD processId)>& drive = {});

// Every key ("key PATH") and value ("value PATH NAME": type and bytes) below path.
using Snapshot = std::map<std::wstring, std::string>;
void SnapshotKey(HKEY parent, const std::wstring& path, Snapshot* into);

}  // namespace yx::test
