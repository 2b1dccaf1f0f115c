#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bundle/overlay_files.h"
#include "platform/posix/posix_file_system.h"

namespace yx::cli {

// Where an import puts each bundle file for the one copy that writes it: a private folder
// (owner only) below the prefix's C:\windows\temp (or C:\ where that is missing), named
// "yxmigrate-import-" and six characters, each file in a numbered folder of its own so that
// no two staged paths are alike (files staged beside one share its folder, for one copy of
// them all). A file is removed once its copy is made, and the folder when this goes; a
// process killed meanwhile leaves the folder, with at most the files of one copy in it.
class PrefixStaging final : public bundle::IStagingArea {
  public:
    explicit PrefixStaging(PosixFileSystem& files) : files_(files) {}
    ~PrefixStaging() override;

    std::optional<std::u16string> Stage(std::u16string_view name, std::string_view bytes,
                                        std::uint64_t fileTime) override;
    std::optional<std::u16string> StageBeside(std::u16string_view name, std::string_view bytes,
                                              std::uint64_t fileTime) override;
    void Unstage() override;

  private:
    bool MakeFolder();
    // Writes the file into the staged folder.
    std::optional<std::u16string> Put(std::u16string_view name, std::string_view bytes,
                                      std::uint64_t fileTime);

    PosixFileSystem& files_;
    std::string hostFolder_;
    std::u16string windowsFolder_;
    unsigned count_ = 0;
    std::vector<std::string> stagedFiles_;
    std::string stagedFolder_;
    std::u16string stagedWindowsFolder_;
};

}  // namespace yx::cli
