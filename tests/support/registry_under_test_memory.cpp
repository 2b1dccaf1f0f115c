#include <gtest/gtest.h>

#include "platform/memory/memory_registry.h"
#include "tests/support/registry_under_test.h"

namespace yx::test {
namespace {

// The store, checked when a test lets it go: every key opened through it, by the code under
// test or by the test itself, must have been closed by then.
class CheckedMemoryRegistry final : public IRegistry {
  public:
    ~CheckedMemoryRegistry() override {
        EXPECT_EQ(store_.OpenHandleCount(), 0u) << "registry keys were left open";
    }

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override {
        return store_.OpenKey(parent, subKey, access, result);
    }
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override {
        return store_.CreateKey(parent, subKey, options, access, result, disposition);
    }
    RegResult CloseKey(RegKey key) override { return store_.CloseKey(key); }
    RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override {
        return store_.EnumKey(key, index, name, nameLength);
    }
    RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override {
        return store_.EnumValue(key, index, name, nameLength, type, data, dataSize);
    }
    RegResult QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* dataSize) override {
        return store_.QueryValue(key, name, type, data, dataSize);
    }
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override {
        return store_.SetValue(key, name, type, data, dataSize);
    }
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override {
        return store_.DeleteKey(key, subKey, viewFlags);
    }

  private:
    MemoryRegistry store_;
};

}  // namespace

std::unique_ptr<IRegistry> CreateRegistryUnderTest() {
    return std::make_unique<CheckedMemoryRegistry>();
}

bool RegistryUnderTestIsReal() { return false; }

}  // namespace yx::test
