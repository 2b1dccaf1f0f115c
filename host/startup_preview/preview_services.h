#pragma once

#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/module_services.h"

namespace yx::preview {

// The host the preview pretends to be: an ORVIK executable in kHostDirectory, with the
// library's own texts.
inline constexpr char16_t kHostDirectory[] = u"C:\\Program Files\\Tarnwick\\ORVIK 2010";

class PreviewModules final : public IModuleServices {
  public:
    std::u16string HostExecutablePath() override;
    ResourceModule OwnResourceModule() override { return nullptr; }
    ResourceModule CurrentResourceModule() override { return nullptr; }
    void SetCurrentResourceModule(ResourceModule) override {}
    ResourceModule LoadModule(std::u16string_view) override { return nullptr; }
    void FreeModule(ResourceModule) override {}
    std::optional<std::u16string> LoadText(std::uint32_t id) override;
};

// The host directory holds only the sample's Migrate.xml; every other path is missing, so
// installation directories never count as present.
class PreviewFiles final : public IFileSystem {
  public:
    explicit PreviewFiles(std::filesystem::path catalogue) : catalogue_(std::move(catalogue)) {}
    bool PathExists(std::u16string_view path) override;
    bool CreateDirectory(std::u16string_view) override { return false; }
    int ShellCopy(const ShellCopyRequest&) override { return shell::kErrorSourceMissing; }
    std::vector<FileEntry> FindFiles(std::u16string_view) override { return {}; }
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override;

  private:
    std::filesystem::path catalogue_;
};

// Prints each message box and answers the question as told.
class PrintedMessages final : public IMessageBox {
  public:
    explicit PrintedMessages(bool answerCancel) : answerCancel_(answerCancel) {}
    int Show(std::u16string_view caption, std::u16string_view text, std::uint32_t type) override;

  private:
    bool answerCancel_;
};

}  // namespace yx::preview
