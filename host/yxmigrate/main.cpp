// yxmigrate: the library's migration, run on a Wine prefix from the command line.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command/cli/command_options.h"
#include "command/cli/exit_codes.h"
#include "command/report/error_output.h"
#include "command/report/event_log.h"
#include "command/report/run_log.h"
#include "command/report/text_output.h"
#include "host/yxmigrate/bundle/bundle_command.h"
#include "host/yxmigrate/bundle/import_command.h"
#include "host/yxmigrate/cli/absolute_path.h"
#include "host/yxmigrate/cli/command_line.h"
#include "host/yxmigrate/run/command_run.h"
#include "host/yxmigrate/run/log_file.h"
#include "host/yxmigrate/status/status_command.h"
#include "host/yxmigrate/undo/forget_command.h"
#include "host/yxmigrate/undo/undo_command.h"

namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// The working directory's path, for a relative prefix; empty with the reason when unread.
std::string WorkingDirectory(std::string* error) {
    std::error_code code;
    std::string here = std::filesystem::current_path(code).string();
    if (code) {
        *error = "the working directory cannot be read: " + code.message();
    }
    return here;
}

// yxmigrate status, which only reads.
int Status(const std::vector<std::string>& arguments) {
    using namespace yx::cli;
    ParsedStatus parsed = ParseStatusOptions(
        arguments,
        CommandWorld{/*winePrefix=*/true, Environment("WINEPREFIX"), Environment("HOME")});
    const ErrorOutput errors(stdout, stderr, parsed.options.json || JsonAsked(arguments));
    switch (parsed.action) {
        case CommandAction::kHelp:
            std::fputs(UsageText().c_str(), stdout);
            return kExitMigrated;
        case CommandAction::kUsageError:
            std::fprintf(stderr, "yxmigrate: %s\nTry 'yxmigrate --help' for more information.\n",
                         parsed.error.c_str());
            return errors.Told(kExitUsage, parsed.error);
        default:
            break;
    }
    std::string here;
    if (parsed.options.prefix[0] != '/') {
        std::string error;
        here = WorkingDirectory(&error);
        if (!error.empty()) {
            return errors.Fail(kExitPrefix, error);
        }
    }
    parsed.options.prefix = AbsolutePath(parsed.options.prefix, here);
    return RunStatus(parsed.options, stdout, stderr);
}

// Runs the command; done tells what it did, for a message should its output be lost.
int Run(const std::vector<std::string>& arguments, std::string* done, yx::command::RunLog* log) {
    using namespace yx::cli;
    if (IsStatusCommand(arguments)) {
        return Status(arguments);
    }
    ParsedCommand parsed =
        ParseCommandLine(arguments, Environment("WINEPREFIX"), Environment("HOME"));
    if (parsed.action == CommandAction::kUsageError) {
        parsed.options.json = parsed.options.json || JsonAsked(arguments);
    }
    const ErrorOutput errors(stdout, stderr, parsed.options.json);
    if (parsed.action == CommandAction::kRun || parsed.action == CommandAction::kUndo ||
        parsed.action == CommandAction::kImport) {
        // Every message, the lock and the server probe see the prefix as Wine would take it.
        std::string here;
        if (parsed.options.prefix.empty() || parsed.options.prefix[0] != '/') {
            std::string error;
            here = WorkingDirectory(&error);
            if (!error.empty()) {
                return errors.Fail(kExitPrefix, error);
            }
        }
        parsed.options.prefix = AbsolutePath(parsed.options.prefix, here);
        // The log opens before anything is read or changed: a run not logged is not made.
        if (const std::optional<std::string>& path = parsed.options.logFile) {
            std::string refusal;
            if (!log->Open(*path, OpenLogFile,
                           LogStartOf(parsed.options, parsed.action, YX_VERSION), &refusal)) {
                return errors.Fail(kExitUsage, refusal);
            }
        }
    }
    switch (parsed.action) {
        case CommandAction::kHelp:
            std::fputs(UsageText().c_str(), stdout);
            return kExitMigrated;
        case CommandAction::kVersion:
            std::printf("yxmigrate %s\n", YX_VERSION);
            return kExitMigrated;
        case CommandAction::kUsageError:
            std::fprintf(stderr, "yxmigrate: %s\nTry 'yxmigrate --help' for more information.\n",
                         parsed.error.c_str());
            return errors.Told(kExitUsage, parsed.error);
        case CommandAction::kUndo: {
            const CommandOptions& options = parsed.options;
            if (options.forgetBackup) {
                if (EventLog* events = log->get()) {
                    events->Backup(*options.backupId);
                }
                const int status = RunForget(
                    {options.prefix, *options.backupId, options.json, options.lockWaitSeconds},
                    stdout, stderr);
                *done = status == kExitMigrated ? "the backup was forgotten" : "";
                return status;
            }
            UndoOptions undo;
            undo.prefix = options.prefix;
            undo.list = options.listBackups;
            undo.id = options.backupId;
            undo.json = options.json;
            undo.lockWaitSeconds = options.lockWaitSeconds;
            if (EventLog* events = log->get()) {
                undo.chosen = [events](const std::string& id) { events->Backup(id); };
            }
            const int status = RunUndo(undo, stdout, stderr);
            *done = status == kExitMigrated && !options.listBackups ? "the undo was made" : "";
            return status;
        }
        case CommandAction::kExport:
        case CommandAction::kVerify:
            return RunBundleCommand(parsed, stdout, stderr);
        case CommandAction::kImport:
            return RunImport(parsed.options, stdout, stderr, RunEnd::kProcessEnds, log->get());
        case CommandAction::kRun:
            break;
    }
    // The report's own loss is told by the run, which knows what it did.
    return RunCommand(parsed.options, stdout, stderr, {}, RunEnd::kProcessEnds, nullptr,
                      log->get());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    int status = 0;
    std::string done;
    yx::command::RunLog log;
    yx::command::FileTextOutput err(stderr);
    try {
        status = Run(arguments, &done, &log);
    } catch (const std::exception&) {
        // A library's own words mean nothing to the user; what matters is that the command
        // did not finish, and that what it had not saved stays unsaved.
        const yx::cli::ErrorOutput errors(stdout, stderr, yx::cli::JsonAsked(arguments));
        status = errors.Fail(yx::cli::kExitSaveFailed,
                             "an internal error stopped the command before it finished; what it "
                             "had not saved yet was not saved");
    }
    if (status == yx::cli::kExitReportLost) {
        std::fclose(stdout);
        log.End(status, err);
        return status;  // the run has told what it did
    }
    // What the command printed must reach standard output whole: a full disk, or a pipe
    // closed, is told by the status.
    status = yx::cli::EndOutput(stdout, stderr, status, done);
    if (std::fclose(stdout) != 0 && status == yx::cli::kExitMigrated) {
        std::fprintf(stderr, "yxmigrate: the output could not be written to standard output\n");
        status = yx::cli::kExitReportLost;
    }
    log.End(status, err);
    return status;
}
