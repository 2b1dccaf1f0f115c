#pragma once

#include "platform/environment.h"

namespace yx {

// The process's own environment, through ExpandEnvironmentStringsW.
class Win32Environment final : public IEnvironment {
  public:
    std::u16string Expand(std::u16string_view text) override;
};

}  // namespace yx
