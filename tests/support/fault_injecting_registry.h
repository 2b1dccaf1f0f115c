#pragma once

#include <cstdint>
#include <set>

#include "platform/registry.h"

namespace yx::test {

// Wraps any registry: counts calls, tracks the handles opened through it, and can make one
// chosen call fail, so that a test sees that no key is left open and that a failure anywhere
// is survived. A failed close still closes: the real RegCloseKey cannot be made to keep a
// handle, and a caller must not retry it.
class FaultInjectingRegistry final : public IRegistry {
  public:
    explicit FaultInjectingRegistry(IRegistry& inner) : inner_(inner) {}

    // Makes call number `call` (counted from 1 over every operation) fail with `code`; 0
    // makes none fail.
    void FailCall(std::uint64_t call, RegResult code = reg::kAccessDenied) {
        failCall_ = call;
        failCode_ = code;
    }
    std::uint64_t Calls() const { return calls_; }
    bool Failed() const { return failed_; }
    std::size_t OpenHandles() const { return open_.size(); }
    // The view flags the last DeleteKey was given.
    std::uint32_t LastDeleteViewFlags() const { return lastDeleteViewFlags_; }
    void ResetCounts() {
        calls_ = 0;
        failed_ = false;
    }

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override;
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult CloseKey(RegKey key) override;
    RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override;
    RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override;
    RegResult QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* dataSize) override;
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override;
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override;
    RegResult DeleteValue(RegKey key, const char16_t* name) override;

  private:
    // Counts the call; true when this is the one to fail.
    bool Fails();

    IRegistry& inner_;
    std::uint64_t calls_ = 0;
    std::uint64_t failCall_ = 0;
    RegResult failCode_ = reg::kAccessDenied;
    bool failed_ = false;
    std::set<RegKey> open_;
    std::uint32_t lastDeleteViewFlags_ = 0;
};

}  // namespace yx::test
