/*
 * Gathers what a Wine prefix holds of releases and backups and prints it as JSON or text.
 * RunStatus loads the registry files into a memory store, maps the prefix's drives to a file
 * system, and looks for releases through one registry view per bitness. Everything found collects
 * in StatusFacts, which is printed once at the end, so a prefix that cannot be read yields an
 * error and no partial report. The views and the environment are built on the registry PrefixFiles
 * owns, which therefore has to outlive them.
 */
#include "host/yxmigrate/status/status_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "command/cli/exit_codes.h"
#include "command/report/error_output.h"
#include "command/status/status_gather.h"
#include "command/status/status_report.h"
#include "host/yxmigrate/backup/backup_places.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/undo/undo_list.h"
#include "platform/memory/memory_registry.h"
#include "platform/posix/dosdevices.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_module_services.h"
#include "platform/posix/read_whole_file.h"
#include "platform/posix/wine_lazy_registry.h"
#include "platform/posix/wine_prefix_environment.h"
#include "platform/posix/wine_registry_file.h"
#include "platform/posix/wine_registry_view.h"
#include "safety/library_backup.h"

namespace yx::cli {
namespace {

using namespace yx::command;

// The prefix's two registry files, read as they are: a status reads, so it neither takes
// the lock a run holds nor waits for the wineserver to end.
class PrefixFiles {
  public:
    // Nothing, with the reason, when the prefix or one of its files cannot be read.
    static std::unique_ptr<PrefixFiles> Read(const std::string& prefix, std::string* error) {
        struct stat st {};
        // stat follows links, so a symbolic link to a directory is accepted as the prefix.
        if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            *error = prefix + " is not a directory";
            return nullptr;
        }
        // Made on the heap before anything is loaded, because the files and lazy_ are built on
        // references into this very object. The private constructor rules out make_unique.
        std::unique_ptr<PrefixFiles> read(new PrefixFiles);
        // The index ties the arrays together: 0 is user.reg under the current user's root, 1 is
        // system.reg under the local machine's. files_ keeps the same order.
        MemoryKey* roots[2] = {&read->store_.CurrentUserRoot(), &read->store_.LocalMachineRoot()};
        const char* names[2] = {"user.reg", "system.reg"};
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            const std::string path = prefix + "/" + names[i];
            // One missing file is replaced by an empty one, so that both entries of files_ are set
            // for lazy_ below; the prefix is refused only when neither file is there.
            if (::access(path.c_str(), F_OK) != 0) {
                read->files_[i] = wine::WineRegistryFile::CreateEmpty("", "win64", *roots[i]);
                continue;
            }
            any = true;
            std::optional<std::string> text = posix::ReadWholeFile(
                path, std::numeric_limits<std::uint64_t>::max(), posix::LastLink::kFollow, error);
            if (!text) {
                return nullptr;
            }
            // The header's "#arch=win32" makes a 32-bit prefix, which has one view only.
            if (text->substr(0, 4096).find("\n#arch=win32") != std::string::npos) {
                // One file saying so is enough, as nothing sets this back to true. Only the first
                // 4096 bytes are searched, so the same text deeper in a file is not taken for the
                // header.
                read->is64Bit_ = false;
            }
            std::string parseError;
            // Load takes the text over, so the search for the architecture has to come before it.
            read->files_[i] =
                wine::WineRegistryFile::Load(std::move(*text), *roots[i], &parseError);
            if (!read->files_[i]) {
                *error = path + ": " + parseError;
                return nullptr;
            }
        }
        if (!any) {
            *error = prefix + " is not a Wine prefix (it has neither user.reg nor system.reg)";
            return nullptr;
        }
        // Built last, since it needs both files loaded.
        read->lazy_.emplace(read->store_, *read->files_[0], *read->files_[1]);
        return read;
    }

    // Valid on what Read returns, as Read sets lazy_ before it hands the object out.
    IRegistry& Registry() { return *lazy_; }
    bool Is64Bit() const { return is64Bit_; }

  private:
    PrefixFiles() = default;

    // Declared before files_ and lazy_, which are built on it, so that it is destroyed after them.
    MemoryRegistry store_;
    std::optional<wine::WineRegistryFile> files_[2];
    std::optional<wine::WineLazyRegistry> lazy_;
    bool is64Bit_ = true;
};

// Adds the backups, newest first, and the last line of the library's notes.
void AddBackups(StatusFacts& facts, const BackupPlaces& places) {
    // Listed oldest first.
    std::vector<BackupManifest> backups = ListBackups(places);
    std::reverse(backups.begin(), backups.end());
    for (const BackupManifest& backup : backups) {
        facts.backups.push_back({backup.id, backup.created, BackupStateName(backup.state),
                                 backup.liveRegistry ? "library" : "yxmigrate"});
    }
    // With an empty root the path below would start at the file system's own root.
    if (places.userRoot.empty()) {
        return;
    }
    std::string error;
    const std::optional<std::string> notes =
        posix::ReadWholeFile(places.userRoot + "/" + safety::kNotesName, safety::kLargestNotes,
                             posix::LastLink::kRefuse, &error);
    // Notes that cannot be read do not fail the status: the error is dropped and lastNote stays
    // unset.
    if (notes) {
        facts.lastNote = LastLine(*notes);
    }
}

}  // namespace

int RunStatus(const StatusOptions& options, std::FILE* out, std::FILE* errStream) {
    const ErrorOutput err(out, errStream, options.json);
    std::string error;
    std::unique_ptr<PrefixFiles> prefix = PrefixFiles::Read(options.prefix, &error);
    if (!prefix) {
        return err.Fail(kExitPrefix, error);
    }
    const std::vector<DosDrive> drives = ReadDosDevices(options.prefix);
    if (drives.empty()) {
        return err.Fail(kExitPrefix, options.prefix + " has no drives (nothing in dosdevices)");
    }
    DriveTable table;
    for (const DosDrive& drive : drives) {
        table.Map(drive.letter, drive.hostDirectory);
    }
    PosixFileSystem files(std::move(table));
    PosixModuleServices modules(u"C:\\orvik.exe", files);
    wine::WinePrefixEnvironment environment(prefix->Registry());

    StatusFacts facts;
    facts.prefix = options.prefix;
    // A 32-bit prefix has no redirection: all it holds is what 32-bit programs see.
    const ProcessBitness views[] = {ProcessBitness::k64, ProcessBitness::k32};
    // The bitness asked for counts only on a 64-bit prefix. It picks the view for the newest
    // release; the loop below lists the releases of both views regardless.
    facts.view = prefix->Is64Bit() ? options.bitness : ProcessBitness::k32;
    for (const ProcessBitness bitness : views) {
        if (!prefix->Is64Bit() && bitness == ProcessBitness::k64) {
            continue;
        }
        // The keys of a 32-bit prefix are read through the 64-bit view, which does not redirect
        // them, while its releases are still gathered as 32-bit ones.
        wine::WineRegistryView view(prefix->Registry(),
                                    prefix->Is64Bit() ? bitness : ProcessBitness::k64);
        std::vector<StatusRelease> found =
            GatherReleases(view, bitness, files, modules, environment);
        facts.releases.insert(facts.releases.end(), found.begin(), found.end());
    }
    wine::WineRegistryView chosen(prefix->Registry(),
                                  prefix->Is64Bit() ? facts.view : ProcessBitness::k64);
    GatherNewest(facts, chosen, files, modules, environment);
    AddBackups(facts, FindBackupPlaces(options.prefix, prefix->Registry()));
    // The temporary string lives until fputs has returned, so its c_str() may be passed on
    // directly.
    std::fputs(options.json ? DumpJson(StatusJson(facts)).c_str() : StatusText(facts).c_str(), out);
    return kExitMigrated;
}

}  // namespace yx::cli
