#include "platform/posix/wine_prefix_registry.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/posix/own_file.h"
#include "platform/posix/wine_atomic_file.h"
#include "platform/posix/wine_prefix_owner.h"
#include "platform/posix/wine_server_probe.h"

namespace yx::wine {
namespace {

constexpr const char* kUserRelativeTo = "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000";
constexpr const char* kMachineRelativeTo = "REGISTRY\\\\Machine";

PrefixError Error(PrefixStatus status, std::string message) {
    return PrefixError{status, std::move(message)};
}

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
    if (RunningWineServer(prefix)) {
        return fail(PrefixStatus::kServerRunning, ServerRunningMessage(prefix));
    }
    // What a save killed halfway left beside the files; no other run saves while we hold the lock.
    posix::RemoveLeftTemporaries(userPath);
    posix::RemoveLeftTemporaries(machinePath);

    std::unique_ptr<WinePrefixRegistry> registry(new WinePrefixRegistry(prefix, std::move(*lock)));
    std::optional<bool> win32;
    struct Hive {
        const std::string& path;
        const char* relativeTo;
        MemoryKey& root;
        std::optional<WineRegistryFile>& file;
    };
    Hive hives[] = {
        {userPath, kUserRelativeTo, registry->store_.CurrentUserRoot(), registry->user_},
        {machinePath, kMachineRelativeTo, registry->store_.LocalMachineRoot(), registry->machine_},
    };
    std::optional<MappedFile> texts[2];
    for (int i = 0; i < 2; ++i) {
        bool missing = false;
        std::string readError;
        texts[i] = MapWholeFile(hives[i].path, &missing, &readError);
        if (!texts[i] && !missing) {
            return fail(PrefixStatus::kUnreadable, readError);
        }
        if (texts[i] && !win32) {
            win32 = DeclaresWin32(texts[i]->bytes);
        }
    }
    for (int i = 0; i < 2; ++i) {
        Hive& hive = hives[i];
        if (!texts[i]) {
            hive.file = WineRegistryFile::CreateEmpty(
                hive.relativeTo, win32.value_or(false) ? "win32" : "win64", hive.root);
            continue;
        }
        registry->loaded_[i] = {true, texts[i]->version, texts[i]->bytes};
        std::string parseError;
        hive.file = WineRegistryFile::Load(std::move(texts[i]->owner), texts[i]->bytes, hive.root,
                                           &parseError);
        if (!hive.file) {
            return fail(PrefixStatus::kUnreadable, hive.path + ": " + parseError);
        }
    }
    registry->is64Bit_ = !win32.value_or(false);
    registry->lazy_ =
        std::make_unique<WineLazyRegistry>(registry->store_, *registry->user_, *registry->machine_);
    registry->view_ = std::make_unique<WineRegistryView>(
        *registry->lazy_, registry->is64Bit_ ? options.bitness : ProcessBitness::k64);
    if (error != nullptr) {
        *error = PrefixError{};
    }
    return registry;
}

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

PrefixError WinePrefixRegistry::Save(const std::vector<std::string>& keptAside) {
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
    for (Hive& hive : hives) {
        if (!hive.changed) {
            continue;
        }
        std::string error;
        const auto produce = [&](const ContentWriter& write) {
            return hive.file.Serialize(hive.root, now, write, &error);
        };
        std::string writeError;
        const bool aside =
            std::find(keptAside.begin(), keptAside.end(), hive.name) != keptAside.end();
        if (!ReplaceFileAtomically(prefix_ + "/" + hive.name, produce, &writeError,
                                   aside ? 1 : 0)) {
            return Error(PrefixStatus::kWriteFailed, error.empty() ? writeError : error);
        }
    }
    return {};
}

}  // namespace yx::wine
