// yxmigrate.exe: the library's migration on this computer, run from the command line.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "command/bundle/export_options.h"
#include "command/bundle/import_options.h"
#include "command/bundle/verify_options.h"
#include "command/cli/command_options.h"
#include "command/cli/exit_codes.h"
#include "command/report/error_output.h"
#include "command/report/event_log.h"
#include "command/report/run_log.h"
#include "command/status/status_options.h"
#include "common/utf.h"
#include "host/win32/yxmigrate/console_output.h"
#include "host/win32/yxmigrate/export_run.h"
#include "host/win32/yxmigrate/import_run.h"
#include "host/win32/yxmigrate/log_file.h"
#include "host/win32/yxmigrate/machine_run.h"
#include "host/win32/yxmigrate/status_run.h"
#include "host/win32/yxmigrate/undo_run.h"
#include "host/win32/yxmigrate/usage_text.h"
#include "host/win32/yxmigrate/verify_run.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace {

using namespace yx::command;

// yxmigrate.exe status, which only reads.
int Status(const std::vector<std::string>& arguments, ITextOutput& out, ITextOutput& err) {
    // CommandWorld is given here as no Wine prefix and two empty members, the same values Run
    // passes to ParseOptions.
    const ParsedStatus parsed =
        ParseStatusOptions(arguments, CommandWorld{/*winePrefix=*/false, {}, {}});
    // Either source turns JSON on: the parsed options, or the arguments as typed, which can still
    // be searched when parsing stopped at an error.
    const ErrorOutput errors(out, err, parsed.options.json || JsonAsked(arguments));
    switch (parsed.action) {
        case CommandAction::kHelp:
            out.Write(yx::exe::UsageText());
            return kExitMigrated;
        case CommandAction::kUsageError:
            err.Write("yxmigrate: " + parsed.error +
                      "\nTry 'yxmigrate --help' for more information.\n");
            return errors.Told(kExitUsage, parsed.error);
        // Whatever is neither help nor a usage error runs the status command, so an action added
        // to the enum later would land here too.
        default:
            return yx::exe::RunStatusOnThisMachine(parsed.options, out, err);
    }
}

// A command of its own parsed: its help, its usage error, or its run.
template <typename RunIt>
int RunParsed(const ParsedCommand& parsed, ITextOutput& out, ITextOutput& err, RunIt run) {
    switch (parsed.action) {
        case CommandAction::kHelp:
            out.Write(yx::exe::UsageText());
            return kExitMigrated;
        case CommandAction::kUsageError:
            err.Write("yxmigrate: " + parsed.error +
                      "\nTry 'yxmigrate --help' for more information.\n");
            return kExitUsage;
        default:
            // run is called for neither help nor a usage error. The options it gets belong to the
            // caller's temporary ParsedCommand, which lives until this call returns, so run may
            // use them by reference but must not keep them.
            return run(parsed.options);
    }
}

// yxmigrate.exe verify FILE, which only reads.
int Verify(const std::vector<std::string>& arguments, ITextOutput& out, ITextOutput& err) {
    return RunParsed(ParseVerifyCommand(arguments), out, err, [&](const CommandOptions& options) {
        return yx::exe::RunVerifyOnThisMachine(options.bundleFile, out, err);
    });
}

// yxmigrate.exe export [...] FILE, which only reads the settings.
int Export(const std::vector<std::string>& arguments, ITextOutput& out, ITextOutput& err) {
    return RunParsed(ParseMachineExportCommand(arguments), out, err,
                     [&](const CommandOptions& options) {
                         return yx::exe::RunExportOnThisMachine(options, out, err);
                     });
}

// Picks the command by its first word. Status, verify and export return before the shared part
// below, so they never open the log. Import has its own parser, but then shares the log opening
// and the switch with the remaining commands.
int Run(const std::vector<std::string>& arguments, ITextOutput& out, ITextOutput& err,
        RunLog* log) {
    if (IsStatusCommand(arguments)) {
        return Status(arguments, out, err);
    }
    // Element 0 is the program's own name, so the command word is element 1. The size is tested
    // first because a bare "yxmigrate" gives one element, and reading arguments[1] would then run
    // past the end.
    if (arguments.size() > 1 && arguments[1] == "verify") {
        return Verify(arguments, out, err);
    }
    if (arguments.size() > 1 && arguments[1] == "export") {
        return Export(arguments, out, err);
    }
    ParsedCommand parsed =
        arguments.size() > 1 && arguments[1] == "import"
            ? ParseMachineImportCommand(arguments)
            : ParseOptions(arguments, CommandWorld{/*winePrefix=*/false, {}, {}});
    // After a failed parse the options may not show that JSON was asked for, so the raw arguments
    // are searched too. This has to come before errors is built from the flag.
    if (parsed.action == CommandAction::kUsageError) {
        parsed.options.json = parsed.options.json || JsonAsked(arguments);
    }
    const ErrorOutput errors(out, err, parsed.options.json);
    // The log opens before anything is read or changed: a run not logged is not made.
    if (const std::optional<std::string>& path = parsed.options.logFile;
        path && (parsed.action == CommandAction::kRun || parsed.action == CommandAction::kUndo ||
                 parsed.action == CommandAction::kImport)) {
        std::string refusal;
        // LogStartOf describes the run from its options, action and version, so the log has its
        // beginning before any work. When Open fails, its reason in refusal becomes the error
        // message and the command ends with kExitUsage. Help, version and usage errors skip this
        // block even when a log file was named.
        if (!log->Open(*path, yx::exe::OpenLogFile,
                       LogStartOf(parsed.options, parsed.action, YX_VERSION), &refusal)) {
            return errors.Fail(kExitUsage, refusal);
        }
    }
    switch (parsed.action) {
        case CommandAction::kHelp:
            out.Write(yx::exe::UsageText());
            return kExitMigrated;
        case CommandAction::kVersion:
            out.Write(std::string("yxmigrate ") + YX_VERSION + "\n");
            return kExitMigrated;
        case CommandAction::kUsageError:
            err.Write("yxmigrate: " + parsed.error +
                      "\nTry 'yxmigrate --help' for more information.\n");
            // The full text has already gone to err above, so Told gets only the bare reason; the
            // refusal of a log goes through Fail instead, with no separate write.
            return errors.Told(kExitUsage, parsed.error);
        case CommandAction::kUndo:
            return yx::exe::RunUndoOnThisMachine(parsed.options, out, err, log->get());
        case CommandAction::kImport:
            return yx::exe::RunImportOnThisMachine(parsed.options, out, err, log->get());
        // These three leave the switch and reach RunOnThisMachine below. The words "verify" and
        // "export" in first place have already returned above.
        case CommandAction::kExport:
        case CommandAction::kVerify:
        case CommandAction::kRun:
            break;
    }
    return yx::exe::RunOnThisMachine(parsed.options, out, err, log->get());
}

}  // namespace

// Takes the arguments as UTF-16, so that file names outside the console's code page survive, and
// turns them into the UTF-8 used from here on. The program name is kept as element 0, which the
// index tests in Run count on.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(yx::Utf16ToUtf8(yx::Narrow16(argv[i])));
    }
    // The outputs, the status and the log stand outside the try block because the handler and the
    // closing steps need them after Run has thrown.
    yx::exe::ConsoleOutput out(STD_OUTPUT_HANDLE);
    yx::exe::ConsoleOutput err(STD_ERROR_HANDLE);
    int status = kExitMigrated;
    RunLog log;
    try {
        status = Run(arguments, out, err, &log);
    } catch (const std::exception&) {
        // A library's own words mean nothing to the user; what matters is that the command
        // did not finish.
        const ErrorOutput errors(out, err, JsonAsked(arguments));
        // The parsed options are gone with Run's frame by now, which is why errors is built from
        // the raw arguments.
        status = errors.Fail(kExitSaveFailed,
                             "an internal error stopped the command before it finished");
    }
    // With this status EndOutput is skipped, so the status goes out unchanged; the log is still
    // ended with it.
    if (status == kExitReportLost) {
        log.End(status, err);
        return status;  // the run has told what it did
    }
    // EndOutput may replace the status, so the log is ended after it and records the same number
    // the process returns.
    status = EndOutput(out, err, status, "");
    log.End(status, err);
    return status;
}
