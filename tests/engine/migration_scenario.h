#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/forwarding_registry.h"
#include "session/migrate_session.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/fault_injecting_registry.h"
#include "tests/support/file_world.h"

namespace yx::test {

// Fails every k-th registry call that passes through it (none while k is 0), as a registry
// that keeps refusing now and then would. A failed close still closes.
class PeriodicFaults final : public ForwardingRegistry {
  public:
    using ForwardingRegistry::ForwardingRegistry;

    void FailEvery(std::uint64_t k) { every_ = k; }
    std::uint64_t Failures() const { return failures_; }

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override {
        return Fails() ? reg::kAccessDenied
                       : ForwardingRegistry::OpenKey(parent, subKey, access, result);
    }
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override {
        return Fails() ? reg::kAccessDenied
                       : ForwardingRegistry::CreateKey(parent, subKey, options, access, result,
                                                       disposition);
    }
    RegResult CloseKey(RegKey key) override {
        const bool fails = Fails();
        const RegResult code = ForwardingRegistry::CloseKey(key);
        return fails ? reg::kAccessDenied : code;
    }
    RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override {
        return Fails() ? reg::kAccessDenied
                       : ForwardingRegistry::EnumKey(key, index, name, nameLength);
    }
    RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override {
        return Fails() ? reg::kAccessDenied
                       : ForwardingRegistry::EnumValue(key, index, name, nameLength, type, data,
                                                       dataSize);
    }
    RegResult QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* dataSize) override {
        return Fails() ? reg::kAccessDenied
                       : ForwardingRegistry::QueryValue(key, name, type, data, dataSize);
    }
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override {
        return Fails() ? reg::kAccessDenied
                       : ForwardingRegistry::SetValue(key, name, type, data, dataSize);
    }
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override {
        return Fails() ? reg::kAccessDenied : ForwardingRegistry::DeleteKey(key, subKey, viewFlags);
    }

  private:
    bool Fails() {
        if (every_ == 0 || ++calls_ % every_ != 0) {
            return false;
        }
        ++failures_;
        return true;
    }

    std::uint64_t every_ = 0;
    std::uint64_t calls_ = 0;
    std::uint64_t failures_ = 0;
};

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
    PeriodicFaults& Faults() { return faults_; }
    CMigrateSession& Session() { return session_; }

  private:
    std::string Portable(std::string text) const;

    std::unique_ptr<IRegistry> backend_;
    PeriodicFaults faults_;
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
