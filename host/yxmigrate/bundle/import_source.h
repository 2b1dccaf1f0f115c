#pragma once

#include <optional>
#include <string>

#include "bundle/bundle_reader.h"
#include "command/bundle/bundle_import.h"
#include "host/yxmigrate/run/run_services.h"

namespace yx::cli {

// A checked bundle as the earlier release of an import into a prefix: the import's rules
// and views (BundleImport) over the prefix's registry and files, each bundle file staged in
// the prefix for its copy.
class ImportSource final : public IReleaseSource {
  public:
    explicit ImportSource(bundle::Bundle bundle) : import_(std::move(bundle)) {}
    ~ImportSource() override { Unmount(); }

    std::optional<std::string> Refusal(OpenedPrefix& prefix) override;
    void Mount(IRegistry& registry, IFileSystem& files, IEnvironment& environment) override;
    void Unmount() override { import_.Unmount(); }
    IRegistry& Registry() override { return import_.Registry(); }
    IFileSystem& Files() override { return import_.Files(); }
    std::string Annotated(const std::string& report, bool json, IRegistry& after) override {
        return import_.Annotated(report, json, after);
    }

  private:
    BundleImport import_;
    OpenedPrefix* prefix_ = nullptr;
};

}  // namespace yx::cli
