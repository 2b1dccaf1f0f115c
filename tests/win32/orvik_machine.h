#pragma once

#include <optional>
#include <string>

#include "platform/win32/windows_api.h"

namespace yx::test {

// A machine with ORVIK installed, in the real registry and in real directories: the running
// release ORVIK 2010 and the earlier releases ORVIK 2009 and ORVIK 2009 SP1, all in one
// language, with the current profile "Work" of ORVIK 2009 holding a few settings and its
// installation directory a few support files. Everything goes again when it is destroyed.
// The registry keys are the machine's own, so only one such machine may exist at a time.
class OrvikMachine {
  public:
    struct Options {
        std::wstring language = L"Eng";
        bool earlierReleases = true;
        std::optional<DWORD> marker;  // YxMigrate of the running release
        // The "Location" values as REG_EXPAND_SZ, below %YX_ORVIK_ROOT%, which this process
        // sets for the programs it starts.
        bool expandSzLocations = false;
    };

    explicit OrvikMachine(const Options& options);
    OrvikMachine(const OrvikMachine&) = delete;
    OrvikMachine& operator=(const OrvikMachine&) = delete;
    ~OrvikMachine();

    // The running release's marker, or nothing when there is none.
    std::optional<DWORD> Marker() const;
    // A string value below the running release's profile "Migrate", or nothing.
    std::optional<std::wstring> MigratedValue(const std::wstring& key, const wchar_t* name) const;
    // The name of the running release's current profile, or nothing.
    std::optional<std::wstring> CurrentProfile() const;
    // Whether a file exists below the running release's installation directory.
    bool Installed(const std::wstring& relative) const;

    const std::wstring& Root() const { return root_; }

  private:
    std::wstring RunningProfiles() const;

    std::wstring language_;
    std::wstring root_;
};

}  // namespace yx::test
