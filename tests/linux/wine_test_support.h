#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace yx::test {

// The text of a file in this suite's data folder.
std::string ReadTestData(const std::string& name);
std::string ReadFileText(const std::string& path);
// All a stream written so far holds, read from its start (a std::tmpfile given as output).
std::string ReadStream(std::FILE* file);
void WriteFileText(const std::string& path, const std::string& text);
// Writes text over the start of the file at path, as a program that writes in place does,
// and gives it back its times: only its bytes tell that it changed.
void RewriteInPlaceKeepingTimes(const std::string& path, const std::string& text);

// A fresh directory below the system's temporary one, removed with everything in it when
// the holder goes.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Small registry steps for tests, each expected to succeed.
void SetString(IRegistry& registry, RegKey hive, const std::u16string& path,
               const std::u16string& name, const std::u16string& text);
void SetDword(IRegistry& registry, RegKey hive, const std::u16string& path,
              const std::u16string& name, std::uint32_t value);
std::u16string GetString(IRegistry& registry, RegKey hive, const std::u16string& path,
                         const std::u16string& name);

// The section of a registry file that starts with "[" + key + "]", up to the next one.
std::string SectionOf(const std::string& file, const std::string& key);

}  // namespace yx::test
