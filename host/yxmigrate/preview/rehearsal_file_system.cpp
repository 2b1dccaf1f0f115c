/*
 * Fits the general rehearsal to a Wine prefix by giving its base class hooks that question the
 * real file system.
 */
#include "host/yxmigrate/preview/rehearsal_file_system.h"

#include <sys/stat.h>

namespace yx::cli {
namespace {

// The lambdas hold real by reference, so it must outlive the rehearsal built on them.
safety::RehearsalHooks PrefixHooks(PosixFileSystem& real) {
    safety::RehearsalHooks hooks;
    hooks.fileSize = [&real](std::u16string_view path) -> std::optional<std::uint64_t> {
        const std::optional<std::string> host = real.HostPathOf(path);
        struct stat st {};
        // Directories, unmapped paths and failed stats have no size; an empty regular file has
        // size 0.
        if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(st.st_size);
    };
    hooks.writeRefusal = [&real](std::u16string_view folder) { return real.WriteRefusal(folder); };
    hooks.patternInMissingDirectory = shell::kErrorSourceMissing;
    return hooks;
}

}  // namespace

RehearsalFileSystem::RehearsalFileSystem(PosixFileSystem& real)
    : safety::RehearsalFileSystem(real, PrefixHooks(real)) {}

}  // namespace yx::cli
