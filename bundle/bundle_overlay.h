#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/bundle_reader.h"
#include "bundle/overlay_files.h"
#include "bundle/overlay_registry.h"
#include "platform/file_system.h"
#include "platform/registry.h"

// A checked bundle shown to the engine as one more earlier release, through the platform
// interfaces: its keys over the real registry, its files over the real file layer, nothing
// of it written anywhere.
namespace yx::bundle {

// Where release discovery finds an installed release, as the running world's session names
// the places (below HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER).
struct ReleasePlaces {
    std::u16string releasesKey;  // the key whose subkeys discovery lists
    std::u16string profilesKey;  // the release's Profiles key
};

// A value of the bundle's profile whose data began with the source user's folder, and the
// data it is shown with instead.
struct PathRewrite {
    std::u16string key;  // below the profile ("Settings"); empty for the profile's own key
    std::u16string value;
    std::u16string from;
    std::u16string to;
};

// The bundle's release as the overlay shows it.
struct ShownRelease {
    std::u16string release;
    std::u16string installDirectory;  // "Location"; empty when the bundle names none
    std::u16string profile;
    std::vector<OverlayKey> keys;  // the profile's keys below profilesKey\profile
    std::vector<PathRewrite> rewrites;
};

// The bundle's profile placed where an installed release of its name keeps one, each string
// value that begins with the source user's folder (the manifest's USERPROFILE) given
// userFolder instead: the user's folder here, or empty to keep every value as it is. Nothing,
// with the reason, when the bundle cannot be shown so: a release name no registry key could
// have, a key of profile.reg outside its profile, an installation directory that is not an
// absolute Windows path (or none, though the bundle holds files).
std::optional<ShownRelease> ShowAsRelease(const Bundle& bundle, std::u16string_view userFolder,
                                          std::string* problem);

// Both views, made over the run's registry and file layer, which outlive them.
class BundleOverlay {
  public:
    BundleOverlay(const ShownRelease& shown, const ReleasePlaces& places, const Bundle& bundle,
                  IRegistry& registry, IFileSystem& files, IStagingArea& staging);
    BundleOverlay(const BundleOverlay&) = delete;
    BundleOverlay& operator=(const BundleOverlay&) = delete;

    OverlayRegistry& Registry() { return registry_; }
    OverlayFileSystem& Files() { return files_; }

  private:
    OverlayRegistry registry_;
    OverlayFileSystem files_;
};

}  // namespace yx::bundle
