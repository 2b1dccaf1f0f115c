#pragma once

#include <optional>

#include "platform/environment.h"
#include "platform/registry.h"

namespace yx::wine {

// The environment a program in the prefix starts with, read from the prefix's registry as
// Wine builds it for a new process: SystemDrive and SystemRoot, which Wine sets itself; the
// machine's and then the user's Environment keys, REG_EXPAND_SZ values expanded in what is
// set before them; the user's profile variables that wineboot writes to the volatile key
// each session (USERPROFILE, HOMEDRIVE, HOMEPATH, USERNAME, APPDATA, LOCALAPPDATA), from
// the profile list and the user's shell folders; ALLUSERSPROFILE, ProgramData and PUBLIC
// from the profile list; and ProgramFiles and CommonProgramFiles in the registry's view.
// Read at the first expansion, through registry, which outlives this.
class WinePrefixEnvironment final : public IEnvironment {
  public:
    explicit WinePrefixEnvironment(IRegistry& registry) : registry_(registry) {}
    std::u16string Expand(std::u16string_view text) override;

  private:
    void Load();

    IRegistry& registry_;
    std::optional<VariableTable> table_;
};

}  // namespace yx::wine
