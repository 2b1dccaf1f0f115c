#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace yx::test {

// A whole registry migration over hostile data: the source release's current profile
// "Default", the running release's own profile "Default" that must survive untouched, and
// a helper to build wide or deep trees straight in the backend, which text would make slow.
class HardeningTest : public EngineTest {
  protected:
    void SetUp() override {
        UseReleases();
        Load(
            "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles]\n@ = REG_SZ \"Default\"\n"
            "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Default]\n"
            "\"own\" = REG_SZ \"the user's own\"\n");
        LoadSourceProfile("");
        runningBefore_ = Dump(u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Default");
    }
    void TearDown() override {
        EXPECT_EQ(Dump(u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Default"), runningBefore_)
            << "the running release's own profile changed";
        EngineTest::TearDown();
    }

    // A key below the source profile, created in the backend; the caller closes it.
    RegKey SourceKey(std::u16string_view path) {
        return Create(CurrentUserHive(),
                      std::u16string(u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\"
                                     u"Default\\") +
                          std::u16string(path));
    }
    RegKey Create(RegKey parent, const std::u16string& path) {
        RegKey key = nullptr;
        EXPECT_EQ(backend_->CreateKey(parent, path.c_str(), reg::kOptionNonVolatile,
                                      reg::kKeyReadWrite, &key, nullptr),
                  reg::kSuccess);
        return key;
    }
    void SetBytes(RegKey key, const std::u16string& name, std::uint32_t type,
                  const std::vector<std::uint8_t>& bytes) {
        EXPECT_EQ(backend_->SetValue(key, name.c_str(), type, bytes.data(),
                                     static_cast<std::uint32_t>(bytes.size())),
                  reg::kSuccess);
    }
    // A chain of `levels` keys named `name` below `top` (which counts as the first).
    void MakeChain(RegKey top, int levels, const std::u16string& name) {
        RegKey key = top;
        for (int level = 1; level < levels; ++level) {
            RegKey next = Create(key, name);
            if (key != top) {
                backend_->CloseKey(key);
            }
            key = next;
        }
        SetBytes(key, u"bottom", reg::kTypeDword, {1, 0, 0, 0});
        if (key != top) {
            backend_->CloseKey(key);
        }
    }
    // How many keys nest below path, following the first subkey at each level.
    int Depth(std::u16string path) {
        int depth = 0;
        RegKey key = nullptr;
        if (backend_->OpenKey(CurrentUserHive(), path.c_str(), reg::kKeyRead, &key) !=
            reg::kSuccess) {
            return -1;
        }
        for (;;) {
            char16_t name[260];
            std::uint32_t length = 260;
            RegKey next = nullptr;
            if (backend_->EnumKey(key, 0, name, &length) != reg::kSuccess ||
                backend_->OpenKey(key, name, reg::kKeyRead, &next) != reg::kSuccess) {
                break;
            }
            backend_->CloseKey(key);
            key = next;
            ++depth;
        }
        backend_->CloseKey(key);
        return depth;
    }

    // The registry calls one migration step makes.
    template <typename Call>
    std::uint64_t RegistryCalls(Call call) {
        registry_.ResetCounts();
        call();
        return registry_.Calls();
    }

    std::string runningBefore_;
};

// Work measured at two sizes, the second ten times the first: ten times the work, with room
// for what is done once, is linear; a walk that starts over for each item gives a hundred.
inline void ExpectLinearGrowth(std::uint64_t small, std::uint64_t large) {
    EXPECT_GT(large, small * 5) << "the work does not grow with the size: it is not counted";
    EXPECT_LE(large, small * 11) << "small " << small << ", ten times larger " << large;
}

}  // namespace yx::test
