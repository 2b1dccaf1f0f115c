#include <gtest/gtest.h>

#include "platform/forwarding_registry.h"
#include "platform/memory/memory_registry.h"
#include "tests/support/registry_under_test.h"

namespace yx::test {
namespace {

struct OwnedStore {
    MemoryRegistry store_;
};

// The store, checked when a test lets it go: every key opened through it, by the code under
// test or by the test itself, must have been closed by then.
class CheckedMemoryRegistry final : private OwnedStore, public ForwardingRegistry {
  public:
    CheckedMemoryRegistry() : ForwardingRegistry(store_) {}
    ~CheckedMemoryRegistry() override {
        EXPECT_EQ(store_.OpenHandleCount(), 0u) << "registry keys were left open";
    }
};

}  // namespace

std::unique_ptr<IRegistry> CreateRegistryUnderTest() {
    return std::make_unique<CheckedMemoryRegistry>();
}

bool RegistryUnderTestIsReal() { return false; }

}  // namespace yx::test
