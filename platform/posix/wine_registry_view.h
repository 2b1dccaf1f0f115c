#pragma once

#include <string>
#include <unordered_set>

#include "platform/forwarding_registry.h"
#include "platform/registry.h"

namespace yx::wine {

// Which registry a process sees: a 64-bit process sees the machine's keys as stored; a 32-bit
// process in a 64-bit prefix finds HKEY_LOCAL_MACHINE\Software\... below
// Software\Wow6432Node\..., as Wine and Windows redirect it. Software\Classes is shared by
// both views and is not redirected. A call that names a view (kWow64View32 or kWow64View64 in
// its access or view flags) gets that view; the current user's keys are never redirected.
enum class ProcessBitness { k64, k32 };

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
