#pragma once

#include <optional>
#include <string>

#include "bundle/overlay_files.h"

namespace yx::exe {

// Where an import on this computer puts each bundle file for the one copy that writes it: a
// folder of its own below the user's temporary folder (which admits the user alone), named
// "yxmigrate-import-" and a number, each file in a numbered folder of its own so that no two
// staged paths are alike. A file is removed once its copy is made, and the folder when this
// goes; a process killed meanwhile leaves the folder, with at most one file in it.
class ImportStaging final : public bundle::IStagingArea {
  public:
    ImportStaging() = default;
    ~ImportStaging() override;

    std::optional<std::u16string> Stage(std::u16string_view name, std::string_view bytes,
                                        std::uint64_t fileTime) override;
    void Unstage() override;

  private:
    bool MakeFolder();

    std::u16string folder_;
    unsigned count_ = 0;
    std::u16string stagedFile_;
    std::u16string stagedFolder_;
};

}  // namespace yx::exe
