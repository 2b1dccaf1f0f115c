#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/memory_registry.h"
#include "platform/posix/wine_atomic_file.h"
#include "platform/posix/wine_lazy_registry.h"
#include "platform/posix/wine_prefix_lock.h"
#include "platform/posix/wine_registry_file.h"
#include "platform/posix/wine_registry_view.h"

namespace yx::wine {

enum class PrefixStatus {
    kOk,
    kNotAPrefix,     // no such directory, or neither user.reg nor system.reg in it
    kNotOwned,       // the prefix belongs to another user, whom Wine alone lets use it
    kBusy,           // another run holds the prefix's lock and waiting was not asked for
    kServerRunning,  // the prefix's wineserver runs: it would overwrite the files on exit
    kUnreadable,     // a registry file cannot be read or is not one the wineserver reads
    kWriteFailed,    // a registry file could not be replaced; the old one is still there
};

struct PrefixError {
    PrefixStatus status = PrefixStatus::kOk;
    std::string message;
};

struct PrefixOptions {
    ProcessBitness bitness = ProcessBitness::k64;
    // Called once when another run holds the prefix; the open then waits its turn. Without
    // it the open gives kBusy at once.
    std::function<void()> onWaitForLock;
};

// A Wine prefix's registry as the library's IRegistry: user.reg as HKEY_CURRENT_USER and
// system.reg as HKEY_LOCAL_MACHINE, loaded into the in-memory store while the prefix is
// locked, and saved back atomically. Opening refuses a prefix the caller does not own, as Wine
// does; opening and saving refuse while the prefix's wineserver runs, and change nothing then.
class WinePrefixRegistry {
  public:
    static std::unique_ptr<WinePrefixRegistry> Open(const std::string& prefix,
                                                    const PrefixOptions& options,
                                                    PrefixError* error);

    // The registry in the host process's view.
    IRegistry& Registry() { return *view_; }
    // The view of a process of that bitness from now on (of a 32-bit one, the machine's keys
    // below Wow6432Node), as opened with it.
    void UseView(ProcessBitness bitness);
    // The store behind it, whose keys have their values only once opened through Registry()
    // or read with MaterializeAll.
    MemoryRegistry& Store() { return store_; }
    bool MaterializeAll(std::string* error);
    const std::string& Prefix() const { return prefix_; }
    // The prefix's own architecture, from its files: a 32-bit prefix has no redirection.
    bool Is64BitPrefix() const { return is64Bit_; }

    // A registry file as the open read it: whether it was there, which version of it, and its
    // bytes, valid for as long as this object lives. What tells whether Wine wrote the file
    // meanwhile.
    struct LoadedFile {
        bool exists = false;
        FileVersion version;
        std::string_view bytes;
    };
    const LoadedFile& LoadedUserFile() const { return loaded_[0]; }
    const LoadedFile& LoadedMachineFile() const { return loaded_[1]; }

    // Whether anything differs from the files as loaded.
    bool Changed() const;
    // Whether Save writes the file of that name ("user.reg", "system.reg").
    bool Writes(std::string_view name) const;
    // Writes each changed file; unchanged ones are not touched. Changed keys get the present
    // time as their time stamp. Meant once, at the end of a run. keptAside names the files
    // the caller gave a second name of its own to keep the old file: they are replaced by a
    // new file all the same, which a file with other names is not.
    PrefixError Save(const std::vector<std::string>& keptAside = {});

    // The message that names the command which stops the prefix's wineserver.
    static std::string ServerRunningMessage(const std::string& prefix);

  private:
    WinePrefixRegistry(std::string prefix, PrefixLock lock);

    std::string prefix_;
    PrefixLock lock_;
    MemoryRegistry store_;
    std::optional<WineRegistryFile> user_;
    std::optional<WineRegistryFile> machine_;
    std::unique_ptr<WineLazyRegistry> lazy_;
    std::unique_ptr<WineRegistryView> view_;
    bool is64Bit_ = true;
    LoadedFile loaded_[2];  // user.reg, system.reg
};

}  // namespace yx::wine
