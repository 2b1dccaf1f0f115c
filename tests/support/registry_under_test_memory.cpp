#include "platform/memory/memory_registry.h"
#include "tests/support/registry_under_test.h"

namespace yx::test {

std::unique_ptr<IRegistry> CreateRegistryUnderTest() { return std::make_unique<MemoryRegistry>(); }

bool RegistryUnderTestIsReal() { return false; }

}  // namespace yx::test
