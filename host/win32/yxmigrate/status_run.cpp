/*
 * Collects what the status command tells into one StatusFacts and writes it once, as JSON or as
 * text. Releases are gathered from the program's own registry view and, in a 64-bit program, from
 * the 32-bit view as well. The options' bitness does not narrow that list; it chooses the view
 * GatherNewest reads. Backups and the last note come last.
 */
#include "host/win32/yxmigrate/status_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "command/cli/exit_codes.h"
#include "command/report/error_output.h"
#include "command/status/status_gather.h"
#include "command/status/status_report.h"
#include "host/win32/yxmigrate/undo_report.h"
#include "host/win32/yxmigrate/wow64_view.h"
#include "platform/win32/known_folders.h"
#include "platform/win32/win32_environment.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_module_services.h"
#include "platform/win32/win32_own_files.h"
#include "platform/win32/win32_registry.h"
#include "safety/backup_manifest.h"
#include "safety/library_backup.h"
#include "safety/own_path.h"

namespace yx::exe {
namespace {

using namespace yx::command;
using safety::BackupState;

// Settled when the program is built: pointers take 8 bytes in a 64-bit build and 4 in a 32-bit
// one, even when that one runs on 64-bit Windows.
constexpr bool kIs64BitProgram = sizeof(void*) == 8;

// The backups as undo --list finds them, in the folder it keeps them in; that folder is not
// made when it is not there.
void AddBackups(StatusFacts& facts) {
    // Without a local application data folder there is nowhere to look: the backups stay empty,
    // and the status is still reported.
    const std::optional<std::u16string> local = LocalAppDataFolder();
    if (!local) {
        return;
    }
    const std::u16string folder = *local + u"\\YxMiglib\\Backups";
    Win32OwnFiles own;
    std::vector<safety::LibraryBackupContents> backups = safety::ListLibraryBackups(own, folder);
    std::reverse(backups.begin(), backups.end());  // listed oldest first
    for (const safety::LibraryBackupContents& backup : backups) {
        facts.backups.push_back(
            {backup.id, backup.created, BackupStateName(backup.state), "library"});
    }
    const OwnResult<std::string> notes = own.ReadSmallFile(
        safety::OwnChild(folder, safety::OwnName(safety::kNotesName)), safety::kLargestNotes);
    // Notes that cannot be read leave lastNote as it was and do not fail the command.
    if (notes.ok()) {
        facts.lastNote = LastLine(notes.value);
    }
}

}  // namespace

int RunStatusOnThisMachine(const StatusOptions& options, ITextOutput& out, ITextOutput& /*err*/) {
    Win32Registry machine;
    Win32FileSystem disk;
    Win32Environment environment;
    Win32ModuleServices modules;
    std::optional<Wow64View32> view32;
    StatusFacts facts;
    // A 32-bit program sees the 32-bit view, and that one only.
    facts.view = kIs64BitProgram ? options.bitness : ProcessBitness::k32;
    IRegistry* chosen = &machine;
    facts.releases =
        GatherReleases(machine, kIs64BitProgram ? ProcessBitness::k64 : ProcessBitness::k32, disk,
                       modules, environment);
    if (kIs64BitProgram) {
        // chosen may point into view32 below, so the optional is declared at function scope and
        // must stay filled until GatherNewest has returned.
        view32.emplace(machine);
        std::vector<StatusRelease> found =
            GatherReleases(*view32, ProcessBitness::k32, disk, modules, environment);
        facts.releases.insert(facts.releases.end(), found.begin(), found.end());
        if (options.bitness == ProcessBitness::k32) {
            chosen = &*view32;
        }
    }
    GatherNewest(facts, *chosen, disk, modules, environment);
    AddBackups(facts);
    out.Write(options.json ? DumpJson(StatusJson(facts)) : StatusText(facts));
    return kExitMigrated;
}

}  // namespace yx::exe
