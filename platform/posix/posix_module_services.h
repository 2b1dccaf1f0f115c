#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/module_services.h"
#include "platform/posix/pe_dialog_texts.h"
#include "platform/posix/pe_string_table.h"

namespace yx {

// The host process of the Linux world. The library's own module is its built-in texts; a
// satellite is a Windows PE file whose string table is read through the file layer, looked
// for by bare name in the host executable's directory (the first place Windows looks), so the
// "MigrateRes.dll" a translator ships for Windows serves here unchanged. While a satellite is
// current its texts replace the built-in ones one by one; a text it lacks falls back. Its
// dialog templates are read too, and one it has replaces the built-in one whole.
class PosixModuleServices final : public IModuleServices {
  public:
    // hostExecutablePath is a Windows path, as GetModuleFileNameW gives it.
    PosixModuleServices(std::u16string hostExecutablePath, IFileSystem& files);

    std::u16string HostExecutablePath() override { return hostExecutablePath_; }
    ResourceModule OwnResourceModule() override;
    ResourceModule CurrentResourceModule() override { return current_; }
    void SetCurrentResourceModule(ResourceModule module) override { current_ = module; }
    // Null when the file is missing or is not a PE image with a readable string table. Loading
    // the same file again gives the same module, counted, as LoadLibraryW does.
    ResourceModule LoadModule(std::u16string_view fileName) override;
    void FreeModule(ResourceModule module) override;
    std::optional<std::u16string> LoadText(std::uint32_t id) override;
    // The current satellite's template when it has one it can read, whole; else the built-in.
    std::optional<DialogTexts> LoadDialogTexts(std::uint32_t dialogId) override;

    // Why the last LoadModule gave null, for a front end that reports it; empty when the file
    // was simply missing.
    const std::string& LastLoadError() const { return lastLoadError_; }

  private:
    struct Loaded {
        std::u16string path;
        PeStringTable table;
        std::map<std::uint32_t, DialogTexts> dialogs;
        int references = 0;
    };

    std::u16string hostExecutablePath_;
    IFileSystem& files_;
    ResourceModule current_;
    std::map<std::uintptr_t, Loaded> modules_;
    std::uintptr_t nextModule_;
    std::string lastLoadError_;
};

}  // namespace yx
