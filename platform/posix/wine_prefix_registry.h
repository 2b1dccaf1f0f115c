#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/memory_registry.h"
#include "platform/posix/wine_atomic_file.h"
#include "platform/posix/wine_file_identity.h"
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
    // A registry file cannot be read, is not a regular file, or is not one the wineserver
    // reads.
    kUnreadable,
    kWriteFailed,  // a registry file could not be replaced; the old one is still there
    // A registry file was written by someone else while it was read, or since: the open
    // loads nothing, a save replaces nothing of that file.
    kChangedMeanwhile,
};

struct PrefixError {
    PrefixStatus status = PrefixStatus::kOk;
    std::string message;
    // The files a save that failed had replaced before it stopped ("system.reg").
    std::vector<std::string> replaced{};
};

struct PrefixOptions {
    ProcessBitness bitness = ProcessBitness::k64;
    // Called once when another run holds the prefix; the open then waits its turn. Without
    // it the open gives kBusy at once.
    std::function<void()> onWaitForLock;
    // Runs for each registry file once it is open and before its bytes are read: where the
    // tests write the file in that moment.
    std::function<void(const std::string& path)> whileReading;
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
    // bytes, valid for as long as this object lives; and the identity that tells whether
    // Wine wrote the file since.
    struct LoadedFile {
        bool exists = false;
        FileVersion version;
        std::string_view bytes;
        FileIdentity identity;
    };
    const LoadedFile& LoadedUserFile() const { return loaded_[0]; }
    const LoadedFile& LoadedMachineFile() const { return loaded_[1]; }
    // The names of the files ("user.reg", "system.reg") that are no longer as the open read
    // them: the lock keeps other runs out, but Wine does not take it.
    std::vector<std::string> WrittenSinceRead() const;

    // Whether anything differs from the files as loaded.
    bool Changed() const;
    // Whether Save writes the file of that name ("user.reg", "system.reg").
    bool Writes(std::string_view name) const;
    // Writes each changed file; unchanged ones are not touched. Changed keys get the present
    // time as their time stamp. Meant once, at the end of a run. keptAside names the files
    // the caller gave a second name of its own to keep the old file: they are replaced by a
    // new file all the same, which a file with other names is not.
    // A file is not replaced when it, or a file not replaced yet, is no longer as the open
    // read it (kChangedMeanwhile, and replaced names what was): that is checked once its new
    // content is made, right before it replaces the old one. beforeReplace, when given, runs
    // just before that check: where the tests let Wine save in that moment.
    PrefixError Save(const std::vector<std::string>& keptAside = {},
                     const std::function<void(std::string_view name)>& beforeReplace = nullptr);
    // Replaces the registry file of that name ("user.reg", "system.reg") with content as it
    // is, as Save would, but only if it is still the file the open read (checked right before
    // it is replaced): kChangedMeanwhile, and the file untouched, otherwise; beforeReplace as
    // for Save. What puts a kept copy of a file back whole. Meant once per file: the store in
    // memory is not told.
    PrefixError ReplaceFile(
        std::string_view name, std::string_view content,
        const std::function<void(std::string_view name)>& beforeReplace = nullptr);

    // The message that names the command which stops the prefix's wineserver.
    static std::string ServerRunningMessage(const std::string& prefix);

  private:
    WinePrefixRegistry(std::string prefix, PrefixLock lock);

    // Those of the named files that are no longer as the open read them.
    std::vector<std::string> WrittenOf(const std::vector<const char*>& names) const;
    // Replaces the file of that name with what produce makes, unless one of the checked files
    // is no longer as the open read it once the new content is made, right before the old file
    // is replaced. produceError is where produce tells why it failed.
    PrefixError Replace(const char* name,
                        const std::function<bool(const ContentWriter& write)>& produce,
                        std::uint32_t namesAside, const std::vector<const char*>& checked,
                        const std::function<void(std::string_view name)>& beforeReplace,
                        std::string* produceError);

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
