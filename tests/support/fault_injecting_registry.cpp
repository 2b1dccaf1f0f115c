/*
 * Numbers each operation on the wrapped registry and turns the chosen one into a failure. Each
 * method asks Fails once, so one run of a test gives its calls fixed numbers, and the test can go
 * through them one after another. Except for a close, a failed call does not reach the inner
 * registry and leaves its output parameters untouched. Successful opens and creates add their
 * handle to open_, and CloseKey takes it out again.
 */
#include "tests/support/fault_injecting_registry.h"

#include <gtest/gtest.h>

namespace yx::test {

// With failCall_ at 3, calls 1 and 2 pass, the third sets failed_ and returns true, and the fourth
// passes again. ResetCounts keeps failCall_, so the same number fails once more in the next run.
bool FaultInjectingRegistry::Fails() {
    ++calls_;
    if (calls_ == failCall_) {
        failed_ = true;
        return true;
    }
    return false;
}

RegResult FaultInjectingRegistry::OpenKey(RegKey parent, const char16_t* subKey,
                                          std::uint32_t access, RegKey* result) {
    if (Fails()) {
        return failCode_;
    }
    const RegResult code = inner_.OpenKey(parent, subKey, access, result);
    if (code == reg::kSuccess) {
        // The handle is read only after success, since a failed open need not have set it.
        open_.insert(*result);
    }
    return code;
}

RegResult FaultInjectingRegistry::CreateKey(RegKey parent, const char16_t* subKey,
                                            std::uint32_t options, std::uint32_t access,
                                            RegKey* result, std::uint32_t* disposition) {
    if (Fails()) {
        return failCode_;
    }
    const RegResult code = inner_.CreateKey(parent, subKey, options, access, result, disposition);
    if (code == reg::kSuccess) {
        open_.insert(*result);
    }
    return code;
}

RegResult FaultInjectingRegistry::CloseKey(RegKey key) {
    const bool fails = Fails();
    // erase returns how many handles it removed, so a second close, or closing a hive that was not
    // opened here, gives 0 and fails the test.
    EXPECT_EQ(open_.erase(key), 1u) << "closing a key that is not open";
    const RegResult code = inner_.CloseKey(key);
    return fails ? failCode_ : code;
}

RegResult FaultInjectingRegistry::EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                                          std::uint32_t* nameLength) {
    return Fails() ? failCode_ : inner_.EnumKey(key, index, name, nameLength);
}

RegResult FaultInjectingRegistry::EnumValue(RegKey key, std::uint32_t index, char16_t* name,
                                            std::uint32_t* nameLength, std::uint32_t* type,
                                            std::uint8_t* data, std::uint32_t* dataSize) {
    return Fails() ? failCode_
                   : inner_.EnumValue(key, index, name, nameLength, type, data, dataSize);
}

RegResult FaultInjectingRegistry::QueryValue(RegKey key, const char16_t* name, std::uint32_t* type,
                                             std::uint8_t* data, std::uint32_t* dataSize) {
    return Fails() ? failCode_ : inner_.QueryValue(key, name, type, data, dataSize);
}

RegResult FaultInjectingRegistry::SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                                           const std::uint8_t* data, std::uint32_t dataSize) {
    return Fails() ? failCode_ : inner_.SetValue(key, name, type, data, dataSize);
}

RegResult FaultInjectingRegistry::DeleteKey(RegKey key, const char16_t* subKey,
                                            std::uint32_t viewFlags) {
    // Stored before the fault is decided, so a test can also check the flags of a delete that was
    // made to fail.
    lastDeleteViewFlags_ = viewFlags;
    return Fails() ? failCode_ : inner_.DeleteKey(key, subKey, viewFlags);
}

RegResult FaultInjectingRegistry::DeleteValue(RegKey key, const char16_t* name) {
    return Fails() ? failCode_ : inner_.DeleteValue(key, name);
}

}  // namespace yx::test
