#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/environment.h"
#include "session/migrate_session.h"
#include "tests/session/registry_fixture.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/registry_under_test.h"

namespace yx::test {

// A session over a fresh registry under test, fake files and the built-in texts. Every key
// the session opens must be closed again by the end of each test.
class SessionTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(registry.openHandles(), 0) << "registry keys left open"; }

    std::unique_ptr<IRegistry> backend = CreateRegistryUnderTest();
    CountingRegistry registry{*backend};
    FakeFileSystem files;
    FakeModuleServices modules;
    TableEnvironment environment;
    CMigrateSession session{registry, files, modules, environment};
};

}  // namespace yx::test
