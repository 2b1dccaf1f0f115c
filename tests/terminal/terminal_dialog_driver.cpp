// One whole call of Migrate in the terminal world, on a small prefix of its own, for the
// pseudo-terminal suite to drive. What the call left behind is written to the --out file
// once the terminal has been given back:
//   terminal_dialog_driver --out FILE [--explicit] [--marker N] [--satellite]
//                          [--second-release] [--no-releases] [--no-catalogue] [--help-file]
//                          [--viewer ok|none]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/utf.h"
#include "entry/migrate.h"
#include "platform/headless/headless_drawing_objects.h"
#include "platform/posix/posix_file_system.h"
#include "platform/terminal/terminal_dialog_runner.h"
#include "platform/terminal/terminal_help.h"
#include "platform/terminal/terminal_message_box.h"
#include "platform/terminal/terminal_screen.h"
#include "res/resource.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/registry_text.h"
#include "tests/support/registry_under_test.h"
#include "tests/support/temp_drives.h"

namespace {

using namespace yx;

// Both releases sit under this prefix. The registry texts below spell the same paths out by hand,
// so a change here has to be made there too.
constexpr char16_t kRoot[] = u"C:\\Orvik";

// Loaded on every run, even with --no-releases. The raw string keeps each backslash single, as the
// registry text needs it.
constexpr char kRunningRelease[] = R"(
[HKLM\Software\Tarnwick\ORVIK 2010 Eng]
"Location" = REG_SZ "C:\Orvik\ORVIK 2010"
)";

// The default value of Profiles names the subkey that holds the settings, here Work. Its Variables
// and Aliases keys are the ones the catalogue names as Src, so a renamed key has to change in both
// places.
constexpr char kEarlierRelease[] = R"(
[HKLM\Software\Norvale Corvane\ORVIK 2009 Eng]
"Location" = REG_SZ "C:\Orvik\ORVIK 2009"
[HKCU\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles]
@ = REG_SZ "Work"
[HKCU\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Variables]
"Units" = REG_DWORD 0x00000001
[HKCU\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Aliases]
"L" = REG_SZ "LINE"
)";

// Sorts before the first, whatever order discovery finds them in.
constexpr char kSecondRelease[] = R"(
[HKLM\Software\Norvale Corvane\CORVIK 2009 Eng]
"Location" = REG_SZ "C:\Orvik\CORVIK 2009"
)";

// The help path is relative: --help-file puts its file at the same Help\Orvik.chm below the
// running release.
constexpr char kCatalogue[] = R"(<?xml version="1.0"?>
<Migrate>
  <CurVersion Version="ORVIK 2010"/>
  <HTMLHelp FilePath="Help\Orvik.chm" KeyWord="Migrate"/>
  <Root name="SystemVars"><Key Src="Variables" Dest="Variables"/></Root>
  <Root name="Aliases"><Key Src="Aliases" Dest="Aliases"/></Root>
</Migrate>
)";

// The defaults describe the plain case: an automatic offer with one earlier release, a catalogue,
// no help file and no satellite.
struct Options {
    std::string out;
    bool explicitRequest = false;
    // Goes into the registry text as typed, after REG_DWORD; empty means that no YxMigrate value
    // is set up.
    std::string marker;
    bool satellite = false;
    bool secondRelease = false;
    bool noReleases = false;
    bool noCatalogue = false;
    bool helpFile = false;
    // What the viewer callback answers. Any word but "ok" after --viewer gives false, the same as
    // leaving the option out.
    bool viewerOpens = false;
};

void WriteHostFile(const test::TempDrives& drives, std::u16string_view path,
                   std::string_view text) {
    const std::string host = drives.Host(path);
    std::string dir = host.substr(0, host.rfind('/'));
    // The quotes hold together a path with a blank in it, such as the one to ORVIK 2009.
    std::string command = "mkdir -p '" + dir + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s\n", dir.c_str());
    }
    // The unnamed stream closes at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(host, std::ios::binary) << text;
}

// Every file below dir, one a line, relative to it.
std::string ListFiles(const std::string& dir) {
    std::string listing;
    // Byte order makes the listing the same in any locale, capitals first: ./Fonts/orvik.shx,
    // ./Migrate.xml, ./custom.mnu. The && keeps find from listing the current directory when cd
    // fails.
    const std::string command = "cd '" + dir + "' && find . -type f | LC_ALL=C sort";
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[512];
        // fgets keeps the newline, and a line longer than the buffer arrives in pieces that the
        // appending joins again.
        while (std::fgets(line, sizeof line, pipe)) {
            listing += line;
        }
        ::pclose(pipe);
    }
    return listing;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value fails this test and ends in the last branch as an unknown
        // argument.
        if (arg == "--out" && i + 1 < argc) {
            options.out = argv[++i];
        } else if (arg == "--explicit") {
            options.explicitRequest = true;
        } else if (arg == "--marker" && i + 1 < argc) {
            options.marker = argv[++i];
        } else if (arg == "--satellite") {
            options.satellite = true;
        } else if (arg == "--second-release") {
            options.secondRelease = true;
        } else if (arg == "--no-releases") {
            options.noReleases = true;
        } else if (arg == "--no-catalogue") {
            options.noCatalogue = true;
        } else if (arg == "--help-file") {
            options.helpFile = true;
        } else if (arg == "--viewer" && i + 1 < argc) {
            options.viewerOpens = std::strcmp(argv[++i], "ok") == 0;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }

    test::TempDrives drives;
    PosixFileSystem files(drives.Table());
    auto registry = test::CreateRegistryUnderTest();
    std::string text = kRunningRelease;
    if (!options.noReleases) {
        text += kEarlierRelease;
        if (options.secondRelease) {
            text += kSecondRelease;
        }
    }
    if (!options.marker.empty()) {
        // Opens a section of its own, so it can follow whichever release text came last. A marker
        // of 2 gives the line "YxMigrate" = REG_DWORD 2.
        text += "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles]\n\"YxMigrate\" = REG_DWORD " +
                options.marker + "\n";
    }
    test::LoadRegistryText(*registry, text);
    const std::u16string running = std::u16string(kRoot) + u"\\ORVIK 2010";
    const std::u16string earlier = std::u16string(kRoot) + u"\\ORVIK 2009";
    if (!options.noCatalogue) {
        WriteHostFile(drives, running + u"\\Migrate.xml", kCatalogue);
    }
    // Written even with --no-releases; then no registry key points to this directory.
    WriteHostFile(drives, earlier + u"\\Fonts\\orvik.shx", "font");
    WriteHostFile(drives, earlier + u"\\custom.mnu", "menu");
    WriteHostFile(drives, earlier + u"\\keys.ick", "keys");
    if (options.helpFile) {
        WriteHostFile(drives, running + u"\\Help\\Orvik.chm", "help");
    }

    test::FakeModuleServices modules(running + u"\\orvik.exe");
    if (options.satellite) {
        // Beyond ASCII, and wider than one column per character.
        modules.InstallSatellite(
            {{2004, u"Benutzerprofile"},
             {2005, u"Systemvariablen \u00e4\u00f6\u00fc"},
             {2015, u"\u5B57\u4F53\u6587\u4EF6"},
             {2016, u"Einstellungen \u00fcbernehmen"},
             {2017, u"Fr\u00fchere Versionen gefunden; nach %s \u00fcbernehmen."}});
        // A copy of the built-in dialog, in which controls are matched by their exact text,
        // ampersand included. Those that match nothing keep their built-in text, as OK does.
        DialogTexts dialog = *BuiltinDialogTexts(IDD_MIGRATE);
        for (DialogControlText& control : dialog.controls) {
            if (control.text == u"Migrate setting from:") {
                control.text = u"Einstellungen \u00fcbernehmen aus:";
            } else if (control.text == u"&Help") {
                control.text = u"&Hilfe";
            } else if (control.text == u"Cancel") {
                control.text = u"Abbrechen";
            }
        }
        modules.InstallSatelliteDialog(IDD_MIGRATE, std::move(dialog));
    }

    std::string opened;
    {
        // Declared first, so that it is destroyed after the message box and the runner built on
        // it.
        terminal::TerminalScreen screen;
        terminal::TerminalMessageBox messages(screen, modules);
        terminal::TerminalDialogRunner runner(screen, modules);
        headless::HeadlessDrawingObjects drawing(nullptr, &modules);
        terminal::TerminalHelpSystem help(
            messages, modules,
            [&files](std::u16string_view path) { return files.HostPathOf(path); },
            [&](const std::string& host) {
                // Noted before the answer is given, so the outcome names the file even when the
                // viewer refuses it.
                opened = host;
                return options.viewerOpens;
            });
        MigrateServices services{*registry, files, modules, messages, runner, drawing, help};
        Migrate(options.explicitRequest ? 1u : 0u, services);
        screen.Close();

        std::ofstream out(options.out, std::ios::binary);
        // Empty when the call ended without the dialog, for example after a refusal or a declined
        // question.
        if (const auto& run = runner.LastRun()) {
            out << "result " << run->result << "\n";
            // A negative selection means that no release was chosen, and the name is then left
            // blank.
            out << "release "
                << Utf16ToUtf8(run->selection >= 0 ? run->releases[run->selection] : u"") << "\n";
            // Mark and availability are written separately because a disabled box keeps its mark:
            // clearing box 100 leaves 101 as "checked disabled".
            for (const auto& box : run->checkBoxes) {
                out << "box " << box.id << (box.checked ? " checked" : " clear")
                    << (box.enabled ? " enabled" : " disabled") << "\n";
            }
        } else {
            out << "no dialog\n";
        }
        if (!opened.empty()) {
            // Only the file name is kept, without the host directory. With no slash, rfind gives
            // npos, which plus one wraps to 0 and keeps the whole string.
            out << "viewer " << opened.substr(opened.rfind('/') + 1) << "\n";
        }
        // Only the running release's profiles are dumped. The earlier release's Variables and
        // Aliases lie under another key, so finding them here means they were carried over.
        out << "registry\n"
            << test::DumpRegistryText(*registry, CurrentUserHive(),
                                      u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles");
        // The setup puts only the catalogue and the help file below the running release, so
        // anything else listed came from the call.
        out << "files\n" << ListFiles(drives.Host(running));
    }
    // Cancelling or being refused ends with 0 as well; the --out file tells the outcomes apart.
    return 0;
}
