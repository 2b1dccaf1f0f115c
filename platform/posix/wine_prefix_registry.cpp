/*
 * Opens a Wine prefix's two registry files as one registry and writes the changed ones back. Open
 * checks the prefix, takes its lock, reads and parses both files into store_, then stacks the lazy
 * registry and the view on top; loaded_ keeps the identity each file had when read. Save and
 * ReplaceFile both go through Replace, which compares those identities with the files on disk
 * before the swap and gives up when they differ. The lock is held as long as the object lives, but
 * it only holds off other runs of this program, so both writers also look for a running wineserver
 * first.
 */
#include "platform/posix/wine_prefix_registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "platform/posix/own_file.h"
#include "platform/posix/wine_atomic_file.h"
#include "platform/posix/wine_prefix_owner.h"
#include "platform/posix/wine_server_probe.h"

namespace yx::wine {
namespace {

constexpr const char* kUserRelativeTo = "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000";
constexpr const char* kMachineRelativeTo = "REGISTRY\\\\Machine";

constexpr const char* kFileNames[] = {"user.reg", "system.reg"};  // as loaded_ holds them

PrefixError Error(PrefixStatus status, std::string message) {
    return PrefixError{status, std::move(message), {}};
}

std::string WrittenMeanwhile(const std::vector<std::string>& names) {
    const bool one = names.size() == 1;
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : " and ") + name;
    }
    return joined + (one ? " was" : " were") + " written since this run read " +
           (one ? "it" : "them") + " (Wine ran on the prefix meanwhile)";
}

// Leaves text of plain characters as it is and puts anything else in single quotes, where a shell
// expands nothing. A single quote cannot stand inside them, so it closes the quotes, adds an
// escaped one and opens them again: it's becomes 'it'\''s'. Empty text counts as not plain and
// gives '', which a shell still sees as a word.
std::string ShellQuoted(const std::string& text) {
    bool plain = !text.empty();
    for (char c : text) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' || c == '-' ||
                          c == '+' || c == ',' || c == ':' || c == '@';
        plain = plain && safe;
    }
    if (plain) {
        return text;
    }
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "'";
}

// The header's "#arch=" line; a prefix without one is a 64-bit one only if the other file
// says so, so the caller combines both.
std::optional<bool> DeclaresWin32(std::string_view text) {
    // The search stays within the first 4096 bytes, so a large file without the line is not
    // scanned to its end. The newline that starts each pattern ties it to the beginning of a line.
    const std::string_view head = text.substr(0, 4096);
    if (head.find("\n#arch=win32") != std::string_view::npos) {
        return true;
    }
    if (head.find("\n#arch=win64") != std::string_view::npos) {
        return false;
    }
    return std::nullopt;
}

}  // namespace

WinePrefixRegistry::WinePrefixRegistry(std::string prefix, PrefixLock lock)
    : prefix_(std::move(prefix)), lock_(std::move(lock)) {}

std::string WinePrefixRegistry::ServerRunningMessage(const std::string& prefix) {
    return "the wineserver of prefix " + prefix +
           " is running; it keeps the registry in memory and would overwrite the changes when "
           "it exits. Stop it first with: WINEPREFIX=" +
           ShellQuoted(prefix) + " wineserver -k";
}

std::unique_ptr<WinePrefixRegistry> WinePrefixRegistry::Open(const std::string& prefix,
                                                             const PrefixOptions& options,
                                                             PrefixError* error) {
    auto fail = [&](PrefixStatus status, std::string message) {
        if (error != nullptr) {
            *error = Error(status, std::move(message));
        }
        return nullptr;
    };
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail(PrefixStatus::kNotAPrefix, prefix + " is not a directory");
    }
    const std::string userPath = prefix + "/user.reg";
    const std::string machinePath = prefix + "/system.reg";
    if (::access(userPath.c_str(), F_OK) != 0 && ::access(machinePath.c_str(), F_OK) != 0) {
        return fail(PrefixStatus::kNotAPrefix,
                    prefix + " is not a Wine prefix (it has neither user.reg nor system.reg)");
    }

    // Before the lock, so that a refused prefix gets no file of ours.
    std::string ownerMessage;
    if (!PrefixOwnedByCaller(prefix, &ownerMessage)) {
        return fail(PrefixStatus::kNotOwned, ownerMessage);
    }

    std::string lockError;
    bool held = false;
    auto lock = PrefixLock::Acquire(prefix, options.onWaitForLock, &lockError, &held);
    if (!lock) {
        return fail(held ? PrefixStatus::kBusy : PrefixStatus::kUnreadable, lockError);
    }
    // Looked for once the lock is held, as waiting for it can take long enough for a server to
    // start.
    if (RunningWineServer(prefix)) {
        return fail(PrefixStatus::kServerRunning, ServerRunningMessage(prefix));
    }
    // What a save killed halfway left beside the files; no other run saves while we hold the lock.
    posix::RemoveLeftTemporaries(userPath);
    posix::RemoveLeftTemporaries(machinePath);

    // From here the registry owns the lock, so each early return below also gives it up by
    // destroying the registry.
    std::unique_ptr<WinePrefixRegistry> registry(new WinePrefixRegistry(prefix, std::move(*lock)));
    std::optional<bool> win32;
    struct Hive {
        const std::string& path;
        const char* relativeTo;
        MemoryKey& root;
        std::optional<WineRegistryFile>& file;
    };
    // The references point into registry and at the two path strings, so filling hive.file sets
    // user_ or machine_ directly. The order must match loaded_ and kFileNames.
    Hive hives[] = {
        {userPath, kUserRelativeTo, registry->store_.CurrentUserRoot(), registry->user_},
        {machinePath, kMachineRelativeTo, registry->store_.LocalMachineRoot(), registry->machine_},
    };
    std::optional<FileBytes> texts[2];
    // Both files are read before either is parsed, because a missing one takes its architecture
    // from the other. With only a system.reg that says win32, the first pass leaves win32 unset,
    // the second sets it, and the empty user hive is then made as win32.
    for (int i = 0; i < 2; ++i) {
        LoadProblem problem = LoadProblem::kNone;
        std::string readError;
        std::function<void()> whileReading;
        if (options.whileReading) {
            whileReading = [&] { options.whileReading(hives[i].path); };
        }
        texts[i] = LoadRegularFile(hives[i].path, &problem, &readError, whileReading);
        if (problem == LoadProblem::kChanged) {
            return fail(PrefixStatus::kChangedMeanwhile,
                        hives[i].path +
                            " was written while it was read (Wine or another program wrote it "
                            "meanwhile); nothing was changed");
        }
        if (problem == LoadProblem::kNotRegular) {
            return fail(PrefixStatus::kUnreadable,
                        readError + "; the registry is read only from a regular file");
        }
        if (!texts[i] && problem != LoadProblem::kMissing) {
            return fail(PrefixStatus::kUnreadable, readError);
        }
        if (texts[i] && !win32) {
            win32 = DeclaresWin32(texts[i]->bytes);
        }
    }
    const std::int64_t readAt = NowNs();
    for (int i = 0; i < 2; ++i) {
        Hive& hive = hives[i];
        if (!texts[i]) {
            hive.file = WineRegistryFile::CreateEmpty(
                hive.relativeTo, win32.value_or(false) ? "win32" : "win64", hive.root);
            continue;
        }
        registry->loaded_[i] = {true, texts[i]->version, texts[i]->bytes,
                                IdentityOf(texts[i]->version, texts[i]->bytes, readAt)};
        std::string parseError;
        hive.file = WineRegistryFile::Load(std::move(texts[i]->owner), texts[i]->bytes, hive.root,
                                           &parseError);
        if (!hive.file) {
            return fail(PrefixStatus::kUnreadable, hive.path + ": " + parseError);
        }
    }
    // When neither file declares an architecture the prefix counts as 64-bit, the same default an
    // empty hive gets.
    registry->is64Bit_ = !win32.value_or(false);
    // Both files must be in place by now, as the lazy registry keeps references to them, and the
    // view in turn is built on the lazy registry.
    registry->lazy_ =
        std::make_unique<WineLazyRegistry>(registry->store_, *registry->user_, *registry->machine_);
    // A 32-bit prefix has no WOW64 views to choose between, so options.bitness counts only for a
    // 64-bit one.
    registry->view_ = std::make_unique<WineRegistryView>(
        *registry->lazy_, registry->is64Bit_ ? options.bitness : ProcessBitness::k64);
    if (error != nullptr) {
        *error = PrefixError{};
    }
    return registry;
}

// Replaces only the topmost layer: lazy_ stays, and with it the handles it tracks. The former view
// is destroyed, so no reference to it may be used after this call. A 32-bit prefix stays at k64
// whatever is asked for.
void WinePrefixRegistry::UseView(ProcessBitness bitness) {
    view_ = std::make_unique<WineRegistryView>(*lazy_, is64Bit_ ? bitness : ProcessBitness::k64);
}

bool WinePrefixRegistry::Changed() const {
    return user_->Changed(store_.CurrentUserRoot()) || machine_->Changed(store_.LocalMachineRoot());
}

bool WinePrefixRegistry::MaterializeAll(std::string* error) {
    return user_->MaterializeAll(store_.CurrentUserRoot(), error) &&
           machine_->MaterializeAll(store_.LocalMachineRoot(), error);
}

bool WinePrefixRegistry::Writes(std::string_view name) const {
    return name == "user.reg"     ? user_->Changed(store_.CurrentUserRoot())
           : name == "system.reg" ? machine_->Changed(store_.LocalMachineRoot())
                                  : false;
}

std::vector<std::string> WinePrefixRegistry::WrittenSinceRead() const {
    return WrittenOf({kFileNames[0], kFileNames[1]});
}

// The names must come from kFileNames: whatever is not user.reg is compared with the loaded entry
// of system.reg.
std::vector<std::string> WinePrefixRegistry::WrittenOf(
    const std::vector<const char*>& names) const {
    std::vector<std::string> written;
    for (const char* name : names) {
        const LoadedFile& loaded =
            name == std::string_view(kFileNames[0]) ? loaded_[0] : loaded_[1];
        if (!SameFile(loaded.identity, prefix_ + "/" + name)) {
            written.push_back(name);
        }
    }
    return written;
}

// Failures are told apart by what they leave behind. A filled written means the check called the
// swap off and gives kChangedMeanwhile; otherwise the status is kWriteFailed, with the text of
// produceError when making the content left one there and that of writeError when not.
PrefixError WinePrefixRegistry::Replace(
    const char* name, const std::function<bool(const ContentWriter& write)>& produce,
    std::uint32_t namesAside, const std::vector<const char*>& checked,
    const std::function<void(std::string_view name)>& beforeReplace, std::string* produceError) {
    std::vector<std::string> written;
    // The callback runs before the comparison, so a write that lands while it runs is still
    // noticed. Returning false calls the replacement off.
    const auto stillWanted = [&] {
        if (beforeReplace) {
            beforeReplace(name);
        }
        written = WrittenOf(checked);
        return written.empty();
    };
    std::string writeError;
    if (!ReplaceFileAtomically(prefix_ + "/" + name, produce, &writeError, namesAside,
                               stillWanted)) {
        if (!written.empty()) {
            return Error(PrefixStatus::kChangedMeanwhile, WrittenMeanwhile(written));
        }
        return Error(PrefixStatus::kWriteFailed,
                     produceError == nullptr || produceError->empty() ? writeError : *produceError);
    }
    return {};
}

PrefixError WinePrefixRegistry::ReplaceFile(
    std::string_view name, std::string_view content,
    const std::function<void(std::string_view name)>& beforeReplace) {
    // Compared by text, not by address, as name is a string_view. The pointer found is used from
    // here on because it is NUL-terminated, which name need not be.
    const char* const* known = std::find(std::begin(kFileNames), std::end(kFileNames), name);
    if (known == std::end(kFileNames)) {
        return Error(PrefixStatus::kWriteFailed, std::string(name) + " is no registry file");
    }
    if (RunningWineServer(prefix_)) {
        return Error(PrefixStatus::kServerRunning, ServerRunningMessage(prefix_));
    }
    // Only this file is checked, so a change to the other one does not stop the replacement.
    // content is a view and must stay valid until Replace returns.
    return Replace(
        *known, [content](const ContentWriter& write) { return write(content); }, 0, {*known},
        beforeReplace, nullptr);
}

PrefixError WinePrefixRegistry::Save(
    const std::vector<std::string>& keptAside,
    const std::function<void(std::string_view name)>& beforeReplace) {
    const bool userChanged = user_->Changed(store_.CurrentUserRoot());
    const bool machineChanged = machine_->Changed(store_.LocalMachineRoot());
    if (!userChanged && !machineChanged) {
        return {};
    }
    // A server started since the files were read would overwrite them when it exits.
    if (RunningWineServer(prefix_)) {
        return Error(PrefixStatus::kServerRunning, ServerRunningMessage(prefix_));
    }
    const std::uint64_t now = FileTimeNow();
    struct Hive {
        bool changed;
        const char* name;
        WineRegistryFile& file;
        MemoryKey& root;
    };
    Hive hives[] = {{machineChanged, "system.reg", *machine_, store_.LocalMachineRoot()},
                    {userChanged, "user.reg", *user_, store_.CurrentUserRoot()}};
    // Every changed key must be writable before either file is touched.
    for (const Hive& hive : hives) {
        std::string error;
        if (hive.changed && !hive.file.CanSerialize(hive.root, &error)) {
            return Error(PrefixStatus::kUnreadable, std::string(hive.name) + ": " + error);
        }
    }
    // Right before each file is replaced, every file not replaced yet must be as read: Wine
    // ran on the prefix otherwise, and its save, of either file, is not overwritten. Checked
    // then rather than before the files are made, so that a save landing meanwhile is seen too;
    // the first replacement thus also checks the files after it.
    std::vector<const char*> notReplaced = {kFileNames[0], kFileNames[1]};
    std::vector<std::string> replaced;
    for (Hive& hive : hives) {
        if (!hive.changed) {
            continue;
        }
        std::string error;
        // error outlives the call to Replace, which prefers its text to the general write error
        // when Serialize fails.
        const auto produce = [&](const ContentWriter& write) {
            return hive.file.Serialize(hive.root, now, write, &error);
        };
        const bool aside =
            std::find(keptAside.begin(), keptAside.end(), hive.name) != keptAside.end();
        PrefixError failed =
            Replace(hive.name, produce, aside ? 1 : 0, notReplaced, beforeReplace, &error);
        // A replacement already done is not undone. When system.reg went through and user.reg then
        // fails, the result carries the second one's status and replaced holds "system.reg", so
        // the caller can tell that the prefix is half saved.
        if (failed.status != PrefixStatus::kOk) {
            failed.replaced = std::move(replaced);
            return failed;
        }
        replaced.push_back(hive.name);
        std::erase(notReplaced, hive.name);
    }
    return {};
}

}  // namespace yx::wine
