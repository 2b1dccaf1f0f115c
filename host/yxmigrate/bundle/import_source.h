#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bundle/bundle_overlay.h"
#include "bundle/bundle_reader.h"
#include "host/yxmigrate/bundle/prefix_staging.h"
#include "host/yxmigrate/run/run_services.h"

namespace yx::cli {

// A checked bundle as the earlier release of an import: offered only where the running
// release would offer its release were it installed, and shown through the bundle's overlay,
// its user folder given this user's.
class ImportSource final : public IReleaseSource {
  public:
    explicit ImportSource(bundle::Bundle bundle) : bundle_(std::move(bundle)) {}
    ~ImportSource() override { Unmount(); }

    std::optional<std::string> Refusal(OpenedPrefix& prefix) override;
    void Mount(IRegistry& registry, IFileSystem& files, IEnvironment& environment) override;
    void Unmount() override;
    IRegistry& Registry() override { return overlay_->Registry(); }
    IFileSystem& Files() override { return overlay_->Files(); }
    std::string Annotated(const std::string& report, bool json, IRegistry& after) override;

  private:
    // A value shown with another path than the bundle's, as the report lists it.
    struct Rewrite {
        std::string key;  // from the hive
        std::string value;
        std::string from;
        std::string to;
    };
    std::vector<Rewrite> Rewrites(IRegistry& after) const;

    bundle::Bundle bundle_;
    bundle::ReleasePlaces places_;
    std::optional<bundle::ShownRelease> shown_;
    std::u16string runningRelease_;
    OpenedPrefix* prefix_ = nullptr;
    std::unique_ptr<PrefixStaging> staging_;
    std::unique_ptr<bundle::BundleOverlay> overlay_;
};

}  // namespace yx::cli
