#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf.h"
#include "engine/migration_observer.h"
#include "engine/registry_key.h"
#include "engine/support_file_names.h"
#include "session/migrate_session.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/fault_injecting_registry.h"
#include "tests/support/file_world.h"
#include "tests/support/registry_text.h"
#include "tests/support/registry_under_test.h"

namespace yx::test {

inline constexpr char16_t kSourceRelease[] = u"ORVIK 2009 Eng";
inline constexpr char16_t kRunningRelease[] = u"ORVIK 2010 Eng";
inline constexpr char16_t kSourceProfiles[] =
    u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles";
inline constexpr char16_t kRunningProfiles[] = u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles";
inline constexpr char16_t kMigrateProfile[] =
    u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate";

// Writes down everything the engine reports, one line an event, for exact comparison.
class RecordingObserver final : public IMigrationObserver {
  public:
    void OnValueCopied(const ValueEvent& e) override {
        Add("copied " + Key(e.sourceKey, e.sourceName) + " -> " +
            Key(e.destinationKey, e.destinationName) + " type " + std::to_string(e.type) +
            " size " + std::to_string(e.size));
    }
    void OnValueSkipped(const ValueEvent& e, ValueSkipReason reason) override {
        static const char* const kReasons[] = {"too large", "name too long", "missing",
                                               "read failed", "write failed"};
        Add(std::string("skipped ") + kReasons[static_cast<int>(reason)] + " " +
            Key(e.sourceKey, e.sourceName) + " size " + std::to_string(e.size));
    }
    void OnSourceKeyMissing(const KeyEvent& e) override {
        Add("source key missing " + Utf16ToUtf8(e.path) + " code " + std::to_string(e.code));
    }
    void OnDestinationKeyNotCreated(const KeyEvent& e) override {
        Add("key not created " + Utf16ToUtf8(e.path) + " code " + std::to_string(e.code));
    }
    void OnFileCopied(const FileEvent& e) override {
        Add("file " + Utf16ToUtf8(e.source) + " -> " + Utf16ToUtf8(e.destination));
    }
    void OnFileSkipped(const FileEvent& e, FileSkipReason) override {
        Add("kept the running catalogue " + Utf16ToUtf8(e.destination) + ", not " +
            Utf16ToUtf8(e.source));
    }
    void OnCopyFailed(const FileEvent& e, CopyFailure failure) override {
        Add(std::string(failure == CopyFailure::kDestinationNotCreated ? "no destination "
                                                                       : "copy failed ") +
            Utf16ToUtf8(e.source) + " -> " + Utf16ToUtf8(e.destination));
    }

    std::vector<std::string> events;

  private:
    static std::string Key(std::u16string_view key, std::u16string_view name) {
        return Utf16ToUtf8(key) + ":" + (name.empty() ? "@" : Utf16ToUtf8(name));
    }
    void Add(std::string line) { events.push_back(std::move(line)); }
};

// One fixture for every engine suite: the registry under test (the store natively, the real
// registry under Wine) behind a wrapper that counts handles and can inject a failure, real
// directories reached through Windows paths, and a session over both. Every test ends by
// checking that no key was left open.
class EngineTest : public ::testing::Test {
  protected:
    void TearDown() override {
        EXPECT_EQ(registry_.OpenHandles(), 0u) << "a registry key was left open";
    }

    // Fixture data goes straight to the backend, so that it counts no calls.
    void Load(std::string_view text) { LoadRegistryText(*backend_, text); }
    std::string Dump(std::u16string_view path, RegKey hive = CurrentUserHive()) {
        return DumpRegistryText(*backend_, hive, path);
    }
    void SetCatalogue(std::string_view xml) {
        ASSERT_TRUE(session_.m_xmlCatalogue.LoadFromBytes(
            std::vector<std::uint8_t>(xml.begin(), xml.end())));
    }
    // A catalogue with the running release and the given Root elements.
    void SetRoots(std::string_view roots) {
        SetCatalogue("<Migrate><CurVersion Version=\"ORVIK 2010\"/>" + std::string(roots) +
                     "</Migrate>");
    }
    void UseReleases() {
        session_.m_strSrcRelease = kSourceRelease;
        session_.m_strCurRelease = kRunningRelease;
    }
    // The source release with its current profile "Default", holding these sections (paths
    // relative to the profile) written as the registry text form's body.
    void LoadSourceProfile(std::string_view body) {
        Load(
            "[HKCU\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles]\n@ = REG_SZ "
            "\"Default\"\n[HKCU\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Default]\n");
        std::string text(body);
        std::string expanded;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            std::string line = text.substr(at, end - at);
            if (line.starts_with("[")) {
                line = "[HKCU\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Default\\" +
                       line.substr(1);
            }
            expanded += line + "\n";
            at = end + 1;
        }
        Load(expanded);
    }
    // The running release's "Migrate" profile as text, its own header line left out and the
    // profile prefix cut from the others.
    std::string MigratedProfile() {
        std::string dump = Dump(kMigrateProfile);
        const std::string prefix = "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate";
        std::string out;
        for (std::size_t at = 0; at < dump.size();) {
            std::size_t end = dump.find('\n', at);
            std::string line = dump.substr(at, end - at);
            at = end + 1;
            if (line == prefix + "]") {
                continue;
            }
            if (line.starts_with(prefix + "\\")) {
                line = "[" + line.substr(prefix.size() + 1);
            }
            out += line + "\n";
        }
        return out;
    }

    CRegistryKey OpenKey(std::u16string_view path, std::uint32_t access = reg::kKeyRead) {
        CRegistryKey key(registry_);
        const std::u16string sub(path);
        EXPECT_EQ(key.OpenKey(CurrentUserHive(), sub.c_str(), access), reg::kSuccess);
        return key;
    }
    CRegistryKey CreateKey(std::u16string_view path) {
        CRegistryKey key(registry_);
        const std::u16string sub(path);
        EXPECT_EQ(key.CreateKey(CurrentUserHive(), sub.c_str()), reg::kSuccess);
        return key;
    }

    std::unique_ptr<IRegistry> backend_ = CreateRegistryUnderTest();
    FaultInjectingRegistry registry_{*backend_};
    std::unique_ptr<FileWorld> files_ = CreateFileWorldUnderTest();
    FakeModuleServices modules_;
    CMigrateSession session_{registry_, files_->Files(), modules_};
    RecordingObserver observer_;
};

}  // namespace yx::test
