#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/command_names.h"
#include "platform/process_bitness.h"

namespace yx::command {

// What the user answers in the dialog and the message boxes when no one is there to.
enum class ScriptedAnswer { kNone, kOk, kCancel };

// How long a command waits for another yxmigrate that holds the prefix, unless told.
inline constexpr std::uint32_t kDefaultLockWaitSeconds = 10;

struct CommandOptions {
    std::string prefix;
    std::string appDirectory;
    bool explicitRequest = false;
    std::optional<std::string> release;
    std::optional<std::uint32_t> items;
    ScriptedAnswer answer = ScriptedAnswer::kNone;
    // With --yes: migrate again where a migration was made already, which replaces what the
    // user has set in the running release since. Without it such a run is refused.
    bool again = false;
    // Rehearse the run first and make it only when nothing would be passed over.
    bool strict = false;
    bool json = false;
    ProcessBitness bitness = ProcessBitness::k64;
    // The whole run on the registry in memory and a file layer that only records: the report
    // tells what would change, and nothing on disk does.
    bool dryRun = false;
    // Keep what the migration replaces, so that yxmigrate undo can put it back.
    bool backup = true;
    // Leave each file the running release has that was changed after the one that would
    // replace it.
    bool keepNewer = false;
    // Undo: show the backups rather than undo one; remove the backup named rather than undo
    // it; the backup to undo or remove (for undo, the latest without).
    bool listBackups = false;
    bool forgetBackup = false;
    std::optional<std::string> backupId;
    // How long to wait for another yxmigrate that holds the prefix (0: not at all).
    std::uint32_t lockWaitSeconds = kDefaultLockWaitSeconds;
    // Where the run appends its events, one JSON object a line (a migration, import and undo).
    std::optional<std::string> logFile;
    // Export, verify and import: the bundle's file.
    std::string bundleFile;
};

// kUndo is "yxmigrate undo", which takes --prefix, --list, --forget, --wait, --no-wait and a
// backup's id; kExport, kVerify and kImport are read by ParseBundleCommand.
enum class CommandAction { kRun, kUndo, kExport, kVerify, kImport, kHelp, kVersion, kUsageError };

struct ParsedCommand {
    CommandAction action = CommandAction::kUsageError;
    CommandOptions options;
    std::string error;  // for kUsageError: what is wrong, without the program name
};

// What the command acts on, which decides a few of its options.
struct CommandWorld {
    // A Wine prefix: --prefix names it (by default WINEPREFIX, then HOME's .wine) and --app-dir
    // is required. Otherwise the machine the command runs on: there is no --prefix, and
    // without --app-dir the command looks for ORVIK's directory itself.
    bool winePrefix = true;
    std::optional<std::string> prefixVariable;  // WINEPREFIX
    std::optional<std::string> home;            // HOME
};

// Reads the options of a migration, or of "yxmigrate undo", in GNU style (long options,
// "--name=value" or "--name value", "--" ends the options).
ParsedCommand ParseOptions(const std::vector<std::string>& arguments, const CommandWorld& world);

// How "yxmigrate undo" is called, as --help and its usage errors show it.
inline constexpr char kUndoSynopsis[] = "yxmigrate undo [--prefix DIR] [--list | ID | --forget ID]";
std::string UndoSynopsis(const CommandWorld& world);

// Whether --json (or a beginning of it, as options may be given) is among the options, for a
// command line too wrong to have been read whole.
bool JsonAsked(const std::vector<std::string>& arguments);

}  // namespace yx::command
