/*
 * Lays out a small installation in a temporary directory and the registry, answers what a
 * migration left there, and takes it away again. The constructor clears old keys and files first,
 * then writes the support files, the Location values and the profiles. The readers keep no copy:
 * they ask the registry or the disk anew, so they see what other processes wrote. Paths are built
 * from language_ and root_, which stay as the constructor set them.
 */
#include "tests/win32/orvik_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace yx::test {
namespace {

namespace fs = std::filesystem;

// Missing keys on the path are created, and a null name sets the key's default value. The size is
// in bytes and counts the closing null: "Work" takes (4 + 1) * 2 = 10.
void SetString(HKEY hive, const std::wstring& path, const wchar_t* name, const std::wstring& value,
               DWORD type = REG_SZ) {
    EXPECT_EQ(RegSetKeyValueW(hive, path.c_str(), name, type, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS)
        << "setting a value below " << fs::path(path).string();
}

// Both makers' whole trees go from both hives, whoever wrote them. Results are ignored, since a
// key may not be there.
void RemoveOrvikKeys() {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const wchar_t* maker : {L"Software\\Norvale Corvane", L"Software\\Tarnwick"}) {
            RegDeleteTreeW(hive, maker);
            RegDeleteKeyW(hive, maker);
        }
    }
}

void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

OrvikMachine::OrvikMachine(const Options& options) : language_(options.language) {
    RemoveOrvikKeys();
    root_ = (fs::temp_directory_path() / (L"Orvik-" + std::to_wstring(GetCurrentProcessId())))
                .wstring();
    fs::remove_all(root_);
    const std::wstring earlier = root_ + L"\\ORVIK 2009";
    const std::wstring running = root_ + L"\\ORVIK 2010";
    WriteFile(fs::path(earlier) / L"keys.ick", "keys");
    WriteFile(fs::path(earlier) / L"ORVIK.lin", "product lines");
    WriteFile(fs::path(earlier) / L"Fonts" / L"a.shx", "font");
    fs::create_directories(running);

    const std::wstring tag = L" " + language_;
    const DWORD locationType = options.expandSzLocations ? REG_EXPAND_SZ : REG_SZ;
    const std::wstring locationRoot = options.expandSzLocations ? L"%YX_ORVIK_ROOT%" : root_;
    // Programs started after this inherit the variable. Null removes it, so none is left over from
    // an earlier machine with other options.
    SetEnvironmentVariableW(L"YX_ORVIK_ROOT", options.expandSzLocations ? root_.c_str() : nullptr);
    SetString(HKEY_LOCAL_MACHINE, L"Software\\Tarnwick\\ORVIK 2010" + tag, L"Location",
              locationRoot + L"\\ORVIK 2010", locationType);
    if (options.earlierReleases) {
        for (const std::wstring& release : {L"ORVIK 2009 SP1" + tag, L"ORVIK 2009" + tag}) {
            SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvale Corvane\\" + release, L"Location",
                      locationRoot + L"\\ORVIK 2009", locationType);
        }
        const std::wstring profiles =
            L"Software\\Norvale Corvane\\ORVIK 2009" + tag + L"\\Profiles";
        // The default value of Profiles names the current profile, the same place CurrentProfile
        // reads for the running release.
        SetString(HKEY_CURRENT_USER, profiles, nullptr, L"Work");
        SetString(HKEY_CURRENT_USER, profiles + L"\\Work\\Settings", L"Snap", L"on");
        SetString(HKEY_CURRENT_USER, profiles + L"\\Work\\Tools", L"Alias", L"C=CIRCLE");
    }
    // A marker of 0 is written too; only an unset one leaves the value out.
    if (options.marker) {
        const DWORD value = *options.marker;
        EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, RunningProfiles().c_str(), L"YxMigrate",
                                  REG_DWORD, &value, sizeof value),
                  ERROR_SUCCESS);
    }
}

OrvikMachine::~OrvikMachine() {
    RemoveOrvikKeys();
    std::error_code ignored;
    // With the error code, a file still in use does not throw out of the destructor.
    fs::remove_all(root_, ignored);
}

std::wstring OrvikMachine::RunningProfiles() const {
    return L"Software\\Tarnwick\\ORVIK 2010 " + language_ + L"\\Profiles";
}

std::optional<DWORD> OrvikMachine::Marker() const {
    DWORD value = 0;
    DWORD size = sizeof value;
    // A value of another type reads as nothing, as a missing one does.
    if (RegGetValueW(HKEY_CURRENT_USER, RunningProfiles().c_str(), L"YxMigrate", RRF_RT_REG_DWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::wstring> OrvikMachine::MigratedValue(const std::wstring& key,
                                                        const wchar_t* name) const {
    const std::wstring path = RunningProfiles() + L"\\Migrate\\" + key;
    // Room for 511 characters and the closing null; a longer string fails the call and reads as
    // nothing.
    wchar_t value[512] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

std::optional<std::wstring> OrvikMachine::CurrentProfile() const {
    wchar_t value[512] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, RunningProfiles().c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                     value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

// A directory of that name counts too.
bool OrvikMachine::Installed(const std::wstring& relative) const {
    return fs::exists(fs::path(root_) / L"ORVIK 2010" / relative);
}

}  // namespace yx::test
