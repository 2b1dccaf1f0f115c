#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/forwarding_registry.h"

namespace yx::test {

// Stands between a rehearsal and the registry it reads: counts every call that would change
// that registry, or open a key of it for more than reading, and refuses it, so that nothing
// a faulty rehearsal passes on lands there.
class WriteWatch final : public ForwardingRegistry {
  public:
    using ForwardingRegistry::ForwardingRegistry;

    std::size_t Writes() const { return writes_; }

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override {
        if ((access & ~(reg::kKeyRead | reg::kViewMask)) != 0) {
            return Refuse();
        }
        return ForwardingRegistry::OpenKey(parent, subKey, access, result);
    }
    RegResult CreateKey(RegKey, const char16_t*, std::uint32_t, std::uint32_t, RegKey*,
                        std::uint32_t*) override {
        return Refuse();
    }
    RegResult SetValue(RegKey, const char16_t*, std::uint32_t, const std::uint8_t*,
                       std::uint32_t) override {
        return Refuse();
    }
    RegResult DeleteKey(RegKey, const char16_t*, std::uint32_t) override { return Refuse(); }
    RegResult DeleteValue(RegKey, const char16_t*) override { return Refuse(); }

  private:
    RegResult Refuse() {
        ++writes_;
        return reg::kAccessDenied;
    }

    std::size_t writes_ = 0;
};

}  // namespace yx::test
