// The real registry for the suites, confined to a scratch key of the test's own: the two hive
// handles stand for HKCU\Software\YxMiglibTest\<unique>\{HKCU,HKLM}, which is deleted with
// everything below it when the test's registry goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/win32/win32_registry.h"
#include "platform/win32/windows_api.h"
#include "tests/support/registry_under_test.h"

namespace yx::test {
namespace {

constexpr wchar_t kScratchParent[] = L"Software\\YxMiglibTest";

// The process id keeps suites that run at the same time apart, the tick count tells this run from
// leftovers of an earlier process with the same id, and the counter separates registries made
// within one tick. The third registry of process 4120 could be named 4120-88213400-2.
std::wstring UniqueScratchName() {
    static std::atomic<unsigned> counter{0};
    return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
           L"-" + std::to_wstring(counter++);
}

// RegCreateKeyExW makes missing parents on the way and opens a key that already exists, so the
// common parent needs no step of its own. A failure marks the test as failed without stopping it;
// the nullptr returned then is what the destructor checks for.
HKEY CreateScratch(const std::wstring& path) {
    HKEY key = nullptr;
    const LONG result =
        RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
    EXPECT_EQ(result, ERROR_SUCCESS) << "the scratch key cannot be made";
    return result == ERROR_SUCCESS ? key : nullptr;
}

// Hands each call to the real registry once Map has replaced the hive handles. Keys opened below
// the hives are real handles already, so confinement rests on each path starting at one of the two
// hives.
class ScratchRegistry final : public IRegistry {
  public:
    ScratchRegistry()
        : scratchPath_(std::wstring(kScratchParent) + L"\\" + UniqueScratchName()),
          currentUser_(CreateScratch(scratchPath_ + L"\\HKCU")),
          localMachine_(CreateScratch(scratchPath_ + L"\\HKLM")) {}
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    // The two hive keys are closed before the tree is deleted, because Windows keeps a deleted key
    // around until its last handle is closed.
    ~ScratchRegistry() override {
        if (currentUser_ != nullptr) {
            RegCloseKey(currentUser_);
        }
        if (localMachine_ != nullptr) {
            RegCloseKey(localMachine_);
        }
        // The common parent stays: deleting it could race with another test making its key.
        RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath_.c_str());
        // Takes the scratch key itself if the tree deletion left it behind. RegDeleteKeyW refuses
        // a key that still has subkeys, so it has to come second.
        RegDeleteKeyW(HKEY_CURRENT_USER, scratchPath_.c_str());
    }

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override {
        return real_.OpenKey(Map(parent), subKey, access, result);
    }
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override {
        return real_.CreateKey(Map(parent), subKey, options, access, result, disposition);
    }
    RegResult CloseKey(RegKey key) override {
        // Closing a predefined hive handle succeeds and changes nothing, as on Windows.
        if (key == CurrentUserHive() || key == LocalMachineHive()) {
            // The scratch keys behind the hives stay open until the destructor; passing the mapped
            // handle on would close them under later calls.
            return ERROR_SUCCESS;
        }
        return real_.CloseKey(key);
    }
    RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override {
        return real_.EnumKey(Map(key), index, name, nameLength);
    }
    RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override {
        return real_.EnumValue(Map(key), index, name, nameLength, type, data, dataSize);
    }
    RegResult QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* dataSize) override {
        return real_.QueryValue(Map(key), name, type, data, dataSize);
    }
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override {
        return real_.SetValue(Map(key), name, type, data, dataSize);
    }
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override {
        return real_.DeleteKey(Map(key), subKey, viewFlags);
    }
    RegResult DeleteValue(RegKey key, const char16_t* name) override {
        return real_.DeleteValue(Map(key), name);
    }

  private:
    // Swaps just the two hive handles: opening Software\X below CurrentUserHive() reaches
    // HKCU\Software\YxMiglibTest\<unique>\HKCU\Software\X. Any other handle is taken to come from
    // an earlier OpenKey or CreateKey and passes unchanged.
    RegKey Map(RegKey key) const {
        if (key == CurrentUserHive()) {
            return reinterpret_cast<RegKey>(currentUser_);
        }
        if (key == LocalMachineHive()) {
            return reinterpret_cast<RegKey>(localMachine_);
        }
        return key;
    }

    Win32Registry real_;
    // Must stay declared before the two keys: members are initialized in this order, and both keys
    // are created from the path.
    std::wstring scratchPath_;
    HKEY currentUser_;
    HKEY localMachine_;
};

}  // namespace

std::unique_ptr<IRegistry> CreateRegistryUnderTest() { return std::make_unique<ScratchRegistry>(); }

bool RegistryUnderTestIsReal() { return true; }

}  // namespace yx::test
