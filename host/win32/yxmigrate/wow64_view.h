#pragma once

#include "platform/forwarding_registry.h"

namespace yx::exe {

// The registry as a 32-bit ORVIK sees it from this 64-bit program: every key opened, created
// or deleted in the 32-bit view (KEY_WOW64_32KEY), unless the call names a view itself. The
// system redirects only the machine's Software keys; others ignore the flag.
class Wow64View32 final : public ForwardingRegistry {
  public:
    using ForwardingRegistry::ForwardingRegistry;

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override {
        return ForwardingRegistry::OpenKey(parent, subKey, InView(access), result);
    }
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override {
        return ForwardingRegistry::CreateKey(parent, subKey, options, InView(access), result,
                                             disposition);
    }
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override {
        return ForwardingRegistry::DeleteKey(key, subKey, InView(viewFlags));
    }

  private:
    static std::uint32_t InView(std::uint32_t flags) {
        constexpr std::uint32_t kViews = reg::kWow64View32 | reg::kWow64View64;
        return (flags & kViews) != 0 ? flags : flags | reg::kWow64View32;
    }
};

}  // namespace yx::exe
