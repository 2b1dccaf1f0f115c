#pragma once

#include <optional>
#include <string>

namespace yx {

// Where a migration or an undo may write through a prefix's drives. A prefix received from
// someone else names whatever it likes, and every prefix Wine makes maps Z: onto the whole
// file system and links the user folders of drive_c/users/<user> (Desktop, Documents ...) to
// folders of the home directory: the user's own files are a path away. So, links resolved,
//  - nothing is written through a drive whose folder is /, the home directory, a folder that
//    holds it or a folder in it, unless that folder is in the prefix and the prefix is in the
//    home directory (drive_c of ~/.wine);
//  - nor into a folder that is the home directory, holds it or is in it, unless it is in the
//    folder of such a drive of the prefix.
// Other places (a drive on /opt/orvik, a link from drive_c to /srv/cad) stay writable: an
// installation may be anywhere. Reading is never refused.
class WriteGuard {
  public:
    // Refuses nothing: for file systems over drives a test made.
    WriteGuard() = default;
    // The prefix and the home directory as real paths (links resolved); an empty home, or
    // /, leaves the root alone guarded.
    WriteGuard(std::string realPrefix, std::string realHome);
    // For a prefix and the user who runs the command: the home directory is $HOME, or the
    // password database's when HOME is not set.
    static WriteGuard ForPrefix(const std::string& prefix);
    // Whether it refuses anything at all.
    bool Active() const { return active_; }

    // Why nothing may be written through drive `letter`, whose folder is realRoot (links
    // resolved): a phrase that follows the path refused ("is on drive Z:, which maps ...").
    // Nothing when the drive may be written through.
    std::optional<std::string> DriveRefusal(char16_t letter, const std::string& realRoot) const;
    // Why nothing may be written into realPlace, an existing folder reached through that
    // drive (links resolved), the drive's own refusal included; nothing when it may.
    std::optional<std::string> PlaceRefusal(char16_t letter, const std::string& realRoot,
                                            const std::string& realPlace) const;

  private:
    // The home directory, a folder that holds it, or one in it.
    bool NearHome(const std::string& path) const;
    // In the prefix, which is itself in the home directory (not the home directory itself).
    bool InPrefixInHome(const std::string& path) const;
    // What path is to the home directory, for a message.
    std::string Describe(const std::string& path) const;

    bool active_ = false;
    std::string prefix_;
    std::string home_;
};

// The real path of an existing path (links resolved); nothing when it cannot be resolved.
std::optional<std::string> RealPathOf(const std::string& path);

}  // namespace yx
