#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/bundle_overlay.h"
#include "bundle/bundle_reader.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/module_services.h"
#include "platform/registry.h"

namespace yx::command {

// Where an import runs: the registry and files it is made in (a prefix's, or this
// computer's), ORVIK's directory and modules (its satellite in force) and the environment
// whose user folder the bundle's settings are given.
struct ImportPlace {
    IRegistry& registry;
    IFileSystem& files;
    IModuleServices& modules;
    IEnvironment& environment;
    std::u16string appDirectory;
};

// A checked bundle as the earlier release of an import, the same in both worlds: offered only
// where the running release would offer its release were it installed, and shown through the
// bundle's overlay, its user folder given this user's.
class BundleImport {
  public:
    explicit BundleImport(bundle::Bundle bundle) : bundle_(std::move(bundle)) {}
    ~BundleImport() { Unmount(); }
    BundleImport(const BundleImport&) = delete;
    BundleImport& operator=(const BundleImport&) = delete;

    // Why the running release in place would not be offered the bundle's; nothing when it
    // would. Called once, before Mount.
    std::optional<std::string> Refusal(const ImportPlace& place);
    // Makes the views for one run over its registry and file layer, letting go of the last
    // run's; staging is where each bundle file is put for the one copy that writes it.
    void Mount(IRegistry& registry, IFileSystem& files,
               std::unique_ptr<bundle::IStagingArea> staging);
    void Unmount();
    IRegistry& Registry() { return overlay_->Registry(); }
    IFileSystem& Files() { return overlay_->Files(); }
    // The report or the preview (a JSON object with json) with the bundle's part: where it came
    // from, and each path given this machine's; after is the registry as the run left it.
    std::string Annotated(const std::string& report, bool json, IRegistry& after);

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
    std::unique_ptr<bundle::IStagingArea> staging_;
    std::unique_ptr<bundle::BundleOverlay> overlay_;
};

}  // namespace yx::command
