#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "session/migrate_session.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/fault_injecting_registry.h"
#include "tests/support/file_world.h"

namespace yx::test {

// A whole realistic migration, built from the fixtures in data/: the registry of both
// releases (registry.txt), both installation directories (files.txt) and the catalogue.
// Snapshots write the test's own directory as %ROOT%, so that they read the same wherever
// the directories are.
class MigrationScenario {
  public:
    MigrationScenario();

    void Run(std::uint32_t mask);
    // Everything below HKCU\Software and HKLM\Software, then the file tree.
    std::string Snapshot();
    std::string SourceRegistry();
    std::string SourceFiles();
    // The running release's keys below HKCU, and the whole file tree, in snapshot form.
    std::string RunningRegistry();
    std::string Files();

    FaultInjectingRegistry& Registry() { return registry_; }
    CMigrateSession& Session() { return session_; }

  private:
    std::string Portable(std::string text) const;

    std::unique_ptr<IRegistry> backend_;
    FaultInjectingRegistry registry_;
    std::unique_ptr<FileWorld> files_;
    FakeModuleServices modules_;
    CMigrateSession session_;
};

// The content of data/<name>.
std::string ReadTestData(std::string_view name);

// Compares with data/expected/<name>.txt; YX_UPDATE_SNAPSHOTS=1 writes it instead.
void ExpectSnapshot(std::string_view name, const std::string& actual);

}  // namespace yx::test
