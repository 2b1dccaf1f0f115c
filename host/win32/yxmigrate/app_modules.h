#pragma once

#include <string>

#include "platform/win32/win32_module_services.h"

namespace yx::exe {

// The modules as the library would find them inside ORVIK: the host executable is ORVIK's,
// in the directory given, so the catalogue is read there and the satellite "MigrateRes.dll"
// is taken from there, as a data file; the texts otherwise are this program's own.
class AppModuleServices final : public IModuleServices {
  public:
    explicit AppModuleServices(std::u16string appDirectory)
        : appDirectory_(std::move(appDirectory)) {}

    std::u16string HostExecutablePath() override { return appDirectory_ + u"\\orvik.exe"; }
    ResourceModule OwnResourceModule() override { return modules_.OwnResourceModule(); }
    ResourceModule CurrentResourceModule() override { return modules_.CurrentResourceModule(); }
    void SetCurrentResourceModule(ResourceModule module) override {
        modules_.SetCurrentResourceModule(module);
    }
    // A bare name is ORVIK's file: never one beside this program or in the working directory.
    ResourceModule LoadModule(std::u16string_view fileName) override;
    void FreeModule(ResourceModule module) override { modules_.FreeModule(module); }
    std::optional<std::u16string> LoadText(std::uint32_t id) override {
        return modules_.LoadText(id);
    }

  private:
    std::u16string appDirectory_;
    Win32ModuleServices modules_;
};

}  // namespace yx::exe
