#pragma once

#include <memory>

#include "platform/registry.h"

namespace yx::test {

// A fresh, empty registry for one test: the in-memory store in the native world, the real
// registry (confined to a scratch key the test owns) under Wine.
std::unique_ptr<IRegistry> CreateRegistryUnderTest();

// True when the suites run against the real registry rather than the store.
bool RegistryUnderTestIsReal();

}  // namespace yx::test
