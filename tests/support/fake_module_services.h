#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/module_services.h"

namespace yx::test {

// The host process for tests: a chosen executable path, the library's built-in texts, and an
// optional satellite whose texts replace them one by one while it is the current module.
class FakeModuleServices final : public IModuleServices {
  public:
    explicit FakeModuleServices(std::u16string executablePath = u"C:\\Prog\\App\\host.exe");

    std::u16string HostExecutablePath() override { return executablePath_; }
    ResourceModule OwnResourceModule() override;
    ResourceModule CurrentResourceModule() override { return current_; }
    void SetCurrentResourceModule(ResourceModule module) override { current_ = module; }
    ResourceModule LoadModule(std::u16string_view fileName) override;
    void FreeModule(ResourceModule module) override;
    std::optional<std::u16string> LoadText(std::uint32_t id) override;
    std::optional<DialogTexts> LoadDialogTexts(std::uint32_t dialogId) override;

    void SetExecutablePath(std::u16string path) { executablePath_ = std::move(path); }
    // Makes "MigrateRes.dll" loadable, with these texts.
    void InstallSatellite(std::map<std::uint32_t, std::u16string> texts);
    // Gives the satellite a dialog template of its own, with these words.
    void InstallSatelliteDialog(std::uint32_t dialogId, DialogTexts texts);
    // Makes a built-in text missing, as a broken module would.
    void RemoveOwnText(std::uint32_t id) { removedOwn_[id] = true; }

    int satelliteLoads() const { return loads_; }
    int satelliteFrees() const { return frees_; }
    bool satelliteLoaded() const { return loads_ > frees_; }

  private:
    std::u16string executablePath_;
    ResourceModule current_ = nullptr;
    std::optional<std::map<std::uint32_t, std::u16string>> satellite_;
    std::map<std::uint32_t, bool> removedOwn_;
    std::map<std::uint32_t, DialogTexts> satelliteDialogs_;
    int loads_ = 0;
    int frees_ = 0;
};

}  // namespace yx::test
