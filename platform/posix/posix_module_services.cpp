/*
 * Serves texts and dialog templates from a loaded satellite module, with the built-in ones behind
 * them. LoadModule parses a file and keeps the result in modules_ under a made-up handle; once the
 * caller makes that handle current, LoadText and LoadDialogTexts look it up on each call. A handle
 * not in modules_, such as the library's own, leads straight to the built-in texts.
 */
#include "platform/posix/posix_module_services.h"

#include "common/case_fold.h"
#include "res/builtin_texts.h"

namespace yx {
namespace {

// Handles are plain numbers, not addresses. Satellites get 0x20000, 0x30000 and so on, so none
// meets the own module's 0x10000, which has no entry in modules_.
constexpr std::uintptr_t kOwnModule = 0x10000;
constexpr std::uintptr_t kFirstSatellite = 0x20000;

ResourceModule AsModule(std::uintptr_t value) { return reinterpret_cast<ResourceModule>(value); }

// A bare file name is looked for beside the host executable; a path is taken as it is.
std::u16string ModulePath(std::u16string_view hostExecutable, std::u16string_view fileName) {
    // With the host at C:\Tools\app.exe, "res.dll" becomes C:\Tools\res.dll. A colon marks a path
    // too, so "D:res.dll" is left as it is.
    if (fileName.find_first_of(u"\\/:") != std::u16string_view::npos) {
        return std::u16string(fileName);
    }
    const auto slash = hostExecutable.find_last_of(u"\\/");
    std::u16string path(hostExecutable.substr(0, slash == std::u16string_view::npos ? 0 : slash));
    path += u'\\';
    path += fileName;
    return path;
}

}  // namespace

// Keeps files by reference, so the file system must outlive this object.
PosixModuleServices::PosixModuleServices(std::u16string hostExecutablePath, IFileSystem& files)
    : hostExecutablePath_(std::move(hostExecutablePath)),
      files_(files),
      current_(AsModule(kOwnModule)),
      nextModule_(kFirstSatellite) {}

ResourceModule PosixModuleServices::OwnResourceModule() { return AsModule(kOwnModule); }

ResourceModule PosixModuleServices::LoadModule(std::u16string_view fileName) {
    lastLoadError_.clear();
    const std::u16string path = ModulePath(hostExecutablePath_, fileName);
    for (auto& [handle, loaded] : modules_) {
        if (EqualsIgnoreCase(loaded.path, path)) {
            ++loaded.references;
            return AsModule(handle);
        }
    }
    auto bytes = files_.ReadFileBytes(path);
    if (!bytes) {
        return nullptr;
    }
    std::string error;
    auto table = PeStringTable::Parse(*bytes, &error);
    if (!table) {
        lastLoadError_ = error;
        return nullptr;
    }
    // Templates that cannot be read leave the satellite its strings and the built-in dialogs.
    auto dialogs = ReadPeDialogTexts(*bytes, nullptr);
    // Numbers are not reused after FreeModule, so a stale handle finds nothing instead of a later
    // module.
    const std::uintptr_t handle = nextModule_;
    nextModule_ += 0x10000;
    modules_.emplace(
        handle, Loaded{path, std::move(*table),
                       dialogs ? std::move(*dialogs) : std::map<std::uint32_t, DialogTexts>{}, 1});
    return AsModule(handle);
}

void PosixModuleServices::FreeModule(ResourceModule module) {
    auto it = modules_.find(reinterpret_cast<std::uintptr_t>(module));
    // After two loads of one file, the first call lowers the count from 2 to 1 and returns; the
    // second reaches 0 and erases. An unknown handle is ignored.
    if (it == modules_.end() || --it->second.references > 0) {
        return;
    }
    modules_.erase(it);
    // A module freed while current would leave every lookup dangling; fall back instead.
    if (current_ == module) {
        current_ = AsModule(kOwnModule);
    }
}

std::optional<std::u16string> PosixModuleServices::LoadText(std::uint32_t id) {
    auto it = modules_.find(reinterpret_cast<std::uintptr_t>(current_));
    if (it != modules_.end()) {
        if (auto text = it->second.table.Find(id)) {
            return text;
        }
    }
    auto own = BuiltinText(id);
    if (!own) {
        return std::nullopt;
    }
    return std::u16string(*own);
}

std::optional<DialogTexts> PosixModuleServices::LoadDialogTexts(std::uint32_t dialogId) {
    auto it = modules_.find(reinterpret_cast<std::uintptr_t>(current_));
    if (it != modules_.end()) {
        auto dialog = it->second.dialogs.find(dialogId);
        if (dialog != it->second.dialogs.end()) {
            // Returned as a copy, so it stays valid after the module is freed.
            return dialog->second;
        }
    }
    return BuiltinDialogTexts(dialogId);
}

}  // namespace yx
