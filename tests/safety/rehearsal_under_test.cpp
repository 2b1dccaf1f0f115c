// The registry behaviour suite's backend for the rehearsal: a rehearsal over the registry
// under test, which holds keys of its own beforehand and must hold exactly them afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/forwarding_registry.h"
#include "safety/rehearsal_registry.h"
#include "tests/safety/write_watch.h"
#include "tests/support/registry_text.h"
#include "tests/support/registry_under_test.h"

namespace yx::test {
namespace {

// Beside the keys the suite makes (below Software\YxTest), never among them: the suite counts
// what it finds there.
constexpr char kBefore[] = R"(
[HKCU\Software\Before]
@ = REG_SZ "kept as it was"
"Count" = REG_DWORD 0x00000007
[HKCU\Software\Before\Child\Grandchild]
"Blob" = REG_BINARY fill 5000 5a
[HKCU\Software\YxTesting]
"near" = REG_SZ "a name that starts as the suite's does"
[HKLM\Software\Machine]
"Location" = REG_SZ "C:\Machine"
)";

std::string Everything(IRegistry& registry) {
    return DumpRegistryText(registry, CurrentUserHive(), u"") +
           DumpRegistryText(registry, LocalMachineHive(), u"");
}

struct Below {
    Below() : registry(CreateRegistryUnderTest()), watch(*registry) {
        LoadRegistryText(*registry, kBefore);
        before = Everything(*registry);
    }

    std::unique_ptr<IRegistry> registry;
    WriteWatch watch;
    std::string before;
};

class CheckedRehearsal final : private Below, public ForwardingRegistry {
  public:
    CheckedRehearsal() : ForwardingRegistry(rehearsal_), rehearsal_(watch) {}
    ~CheckedRehearsal() override {
        EXPECT_EQ(rehearsal_.OpenHandleCount(), 0u) << "rehearsal keys were left open";
        EXPECT_EQ(watch.Writes(), 0u) << "a write reached the registry below";
        EXPECT_EQ(Everything(*registry), before) << "the registry below changed";
    }

  private:
    safety::RehearsalRegistry rehearsal_;
};

}  // namespace

std::unique_ptr<IRegistry> CreateRehearsalUnderTest() {
    return std::make_unique<CheckedRehearsal>();
}

}  // namespace yx::test
