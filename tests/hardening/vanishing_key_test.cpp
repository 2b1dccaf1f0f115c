// Keys that disappear while they are being read, as when another program deletes them under
// a running migration: every enumeration of a deleted key fails the same way at every index,
// so a walk that passes to the next index on failure must end there instead.
#include "platform/forwarding_registry.h"
#include "tests/hardening/hardening_fixture.h"

namespace yx::test {
namespace {

constexpr char16_t kSourceProfile[] =
    u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Default";
// Far more enumerations than any of these trees need; reaching it means a walk did not end.
constexpr std::uint64_t kCallLimit = 1000000;

// Forwards to the store; the first time index 1 of any enumeration is asked for, deletes the
// whole source profile below the key being read.
class VanishingRegistry final : public ForwardingRegistry {
  public:
    explicit VanishingRegistry(IRegistry& inner) : ForwardingRegistry(inner) {}

    bool Vanished() const { return vanished_; }
    bool HitLimit() const { return calls_ >= kCallLimit; }

    RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override {
        if (Before(index)) {
            return reg::kNoMoreItems;
        }
        return Inner().EnumKey(key, index, name, nameLength);
    }
    RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override {
        if (Before(index)) {
            return reg::kNoMoreItems;
        }
        return Inner().EnumValue(key, index, name, nameLength, type, data, dataSize);
    }

  private:
    // Counts the call and deletes the profile when its time has come; true past the limit.
    bool Before(std::uint32_t index) {
        if (++calls_ >= kCallLimit) {
            return true;
        }
        if (index == 1 && !vanished_) {
            vanished_ = true;
            RegKey profiles = nullptr;
            EXPECT_EQ(Inner().OpenKey(CurrentUserHive(),
                                      u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles",
                                      reg::kKeyReadWrite, &profiles),
                      reg::kSuccess);
            DeleteTree(profiles, u"Default");
            Inner().CloseKey(profiles);
        }
        return false;
    }
    void DeleteTree(RegKey parent, const std::u16string& name) {
        RegKey key = nullptr;
        if (Inner().OpenKey(parent, name.c_str(), reg::kKeyReadWrite, &key) != reg::kSuccess) {
            return;
        }
        for (;;) {
            char16_t child[260];
            std::uint32_t length = 260;
            if (Inner().EnumKey(key, 0, child, &length) != reg::kSuccess) {
                break;
            }
            DeleteTree(key, std::u16string(child, length));
        }
        Inner().CloseKey(key);
        Inner().DeleteKey(parent, name.c_str(), 0);
    }

    std::uint64_t calls_ = 0;
    bool vanished_ = false;
};

struct VanishCase {
    const char* what;
    const char* roots;
};

void PrintTo(const VanishCase& c, std::ostream* os) { *os << c.what; }

class VanishingKeyTest : public HardeningTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(VanishingKeyTest, AWalkOverAKeyDeletedUnderItEnds) {
    LoadSourceProfile(
        "[Vars]\n\"a\" = REG_SZ \"1\"\n\"b\" = REG_SZ \"2\"\n\"c\" = REG_SZ \"3\"\n"
        "[Vars\\One]\n[Vars\\Two]\n[Vars\\Three]\n"
        "[Bars1]\n[Bars2]\n[Bars3]\n");
    VanishingRegistry vanishing(registry_);
    CMigrateSession session(vanishing, files_->Files(), modules_);
    session.m_strSrcRelease = kSourceRelease;
    session.m_strCurRelease = kRunningRelease;
    const std::string xml = std::string("<Migrate><CurVersion Version=\"ORVIK 2010\"/>") +
                            GetParam().roots + "</Migrate>";
    ASSERT_TRUE(
        session.m_xmlCatalogue.LoadFromBytes(std::vector<std::uint8_t>(xml.begin(), xml.end())));

    session.MigrateRegistry();

    EXPECT_TRUE(vanishing.Vanished());
    EXPECT_FALSE(vanishing.HitLimit()) << "the walk went on over a key that was gone";
    EXPECT_EQ(Dump(kSourceProfile), "");
}

INSTANTIATE_TEST_SUITE_P(
    Walks, VanishingKeyTest,
    ::testing::Values(
        VanishCase{"values", "<Root name=\"SystemVars\"><Key Src=\"Vars\" Dest=\"V\"/></Root>"},
        VanishCase{"subkeys",
                   "<Root name=\"SystemVars\"><Key Src=\"Vars\" Dest=\"V\">"
                   "<Value Src=\"a\" Dest=\"a\"/></Key></Root>"},
        VanishCase{"pattern", "<Root name=\"SystemVars\"><Key Src=\"Bars*\" Dest=\"B\"/></Root>"}),
    [](const ::testing::TestParamInfo<VanishCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace yx::test
