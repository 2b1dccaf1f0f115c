#pragma once

// A small, fixed world for the fuzz targets: one file, the host's module, and a profile of
// both releases in the in-memory registry, with a way to tell what a run changed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory/memory_registry.h"
#include "platform/module_services.h"

namespace yx::fuzz {

// Holds exactly one file; nothing else exists and nothing can be written.
class OneFileSystem final : public IFileSystem {
  public:
    OneFileSystem(std::u16string path, std::vector<std::uint8_t> bytes)
        : path_(std::move(path)), bytes_(std::move(bytes)) {}

    bool PathExists(std::u16string_view path) override { return path == path_; }
    bool CreateDirectory(std::u16string_view) override { return false; }
    int ShellCopy(const ShellCopyRequest&) override { return shell::kErrorSourceMissing; }
    std::vector<FileEntry> FindFiles(std::u16string_view) override { return {}; }
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override {
        if (path != path_) {
            return std::nullopt;
        }
        return bytes_;
    }

  private:
    std::u16string path_;
    std::vector<std::uint8_t> bytes_;
};

// A host without a satellite: texts are never asked for on the paths fuzzed.
class PlainModuleServices final : public IModuleServices {
  public:
    std::u16string HostExecutablePath() override { return u"C:\\ORVIK 2010\\orvik.exe"; }
    ResourceModule OwnResourceModule() override { return nullptr; }
    ResourceModule CurrentResourceModule() override { return nullptr; }
    void SetCurrentResourceModule(ResourceModule) override {}
    ResourceModule LoadModule(std::u16string_view) override { return nullptr; }
    void FreeModule(ResourceModule) override {}
    std::optional<std::u16string> LoadText(std::uint32_t) override { return std::nullopt; }
};

// The source release ORVIK 2009 Eng with its current profile "Work", and the running
// release ORVIK 2010 Eng with the user's own profile "Default" and a stale "Migrate".
void BuildProfiles(MemoryRegistry& registry);

// A copy of a tree's keys and values, for comparing a tree before and after a run.
struct TreePicture {
    std::u16string name;
    std::vector<MemoryValue> values;
    std::vector<TreePicture> subkeys;
};
TreePicture Picture(const MemoryKey& root);

// True when every key and value of `before` is still in `after` with the same type and
// bytes, except the default value of the Profiles key at `profilesPath` (names joined by
// backslashes) and its subkey "Migrate", which a migration rebuilds.
bool KeepsAll(const TreePicture& before, const MemoryKey& after, std::u16string_view profilesPath);

}  // namespace yx::fuzz
