#pragma once

#include <string>
#include <unordered_set>

#include "platform/forwarding_registry.h"
#include "platform/process_bitness.h"
#include "platform/registry.h"

namespace yx::wine {

using yx::ProcessBitness;

// The view a process of that bitness has of a prefix's registry. Software\Classes is shared by
// both views and is not redirected. A call that names a view (kWow64View32 or kWow64View64 in
// its access or view flags) gets that view; the current user's keys are never redirected.

class WineRegistryView final : public ForwardingRegistry {
  public:
    WineRegistryView(IRegistry& inner, ProcessBitness bitness)
        : ForwardingRegistry(inner), bitness_(bitness) {}

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override;
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult CloseKey(RegKey key) override;
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override;

    // The path below parent that a call in this view reaches, for tests and reports.
    std::u16string Redirected(RegKey parent, const char16_t* subKey, std::uint32_t flags) const;

  private:
    ProcessBitness bitness_;
    // Handles that stand for HKEY_LOCAL_MACHINE itself, opened with an empty path.
    std::unordered_set<RegKey> machineRoots_;
};

}  // namespace yx::wine
