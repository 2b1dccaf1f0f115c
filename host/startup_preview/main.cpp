// A preview of the start-up decision on a sample catalogue and registry: what the migration
// dialog would offer, or the message shown instead. It stands in until the Linux command
// exists, and writes nothing.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/utf.h"
#include "host/startup_preview/preview_services.h"
#include "host/startup_preview/sample_registry.h"
#include "platform/memory/memory_registry.h"
#include "res/text_ids.h"
#include "session/migrate_session.h"
#include "session/startup_decision.h"

namespace {

// Exit status 2 marks a wrong command line, apart from the 1 for a registry file that cannot be
// loaded; the text goes to stderr, clear of the preview on stdout.
int Usage() {
    std::cerr << "usage: startup_preview [--automatic] [--cancel] SAMPLE_DIR\n"
                 "  SAMPLE_DIR holds Migrate.xml and registry.txt\n"
                 "  --automatic  the host's own offer instead of the user's request\n"
                 "  --cancel     answer Cancel to the question before a repeated migration\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool automatic = false;
    bool cancel = false;
    std::filesystem::path sample;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--automatic") {
            automatic = true;
        } else if (arg == "--cancel") {
            cancel = true;
        } else if (!arg.empty() && arg.front() != '-' && sample.empty()) {
            // Taken once at most: a second directory, an empty argument or an unknown option ends
            // in the usage text.
            sample = arg;
        } else {
            return Usage();
        }
    }
    if (sample.empty()) {
        return Usage();
    }

    std::cout << "PREVIEW: this program only shows the start-up decision of the migration. It "
                 "stands in until the Linux command yxmigrate exists, and changes nothing.\n\n";

    yx::MemoryRegistry registry;
    const std::string error = yx::preview::LoadSampleRegistry(registry, sample / "registry.txt");
    // An empty string means success. After an error the registry may hold only the lines before
    // the bad one, so no decision is made on it.
    if (!error.empty()) {
        std::cerr << error << "\n";
        return 1;
    }
    // Only the path is kept here; the file is opened when its bytes are asked for, so a missing
    // Migrate.xml raises no error at this point.
    yx::preview::PreviewFiles files(sample / "Migrate.xml");
    yx::preview::PreviewModules modules;
    yx::preview::PrintedMessages messages(cancel);
    // The session is built on the services above and the decision on the session; locals are
    // destroyed in reverse order, so each outlives what was built on it.
    yx::CMigrateSession session(registry, files, modules);
    yx::CStartupDecision decision(session, modules, messages);

    std::cout << "Catalogue: " << (sample / "Migrate.xml").string() << " (as "
              << yx::Utf16ToUtf8(yx::preview::kHostDirectory) << "\\Migrate.xml)\n"
              << "Registry:  " << (sample / "registry.txt").string() << "\n"
              << "Call:      " << (automatic ? "automatic offer by the host" : "user's request")
              << "\n\n";

    // DecideStartup takes the opposite of the flag: true stands for the user's request, false for
    // the host's offer.
    const bool showDialog = decision.DecideStartup(!automatic);
    if (!showDialog) {
        std::cout << "Result: no dialog"
                  << (automatic ? " (an automatic offer is silent when it declines)" : "") << ".\n";
        // No dialog is a valid outcome, so the exit status is still 0.
        return 0;
    }

    // The dialog's drop-down list sorts the releases for display.
    std::vector<std::u16string> releases(session.m_lstReleases.begin(),
                                         session.m_lstReleases.end());
    // Sorts the copy by code unit and leaves the session's own list in its order; "ORVIK 2009 Eng"
    // comes before "ORVIK 2010 Eng" because the years first differ at the third digit, 0 against
    // 1.
    std::sort(releases.begin(), releases.end());
    std::cout << "Result: the dialog \""
              << yx::Utf16ToUtf8(modules.LoadText(yx::text::kCaption).value_or(u""))
              << "\" would open.\n"
              << "  Running release: " << yx::Utf16ToUtf8(session.m_strCurRelease) << "\n"
              << "  Marker at start: " << decision.m_dwMarkerAtStart << "\n"
              << "  Help:            " << yx::Utf16ToUtf8(session.m_strHelpFile) << ", keyword \""
              << yx::Utf16ToUtf8(session.m_strHelpKeyword) << "\"\n"
              << "  Releases offered:\n";
    for (const std::u16string& release : releases) {
        std::cout << "    " << yx::Utf16ToUtf8(release) << "\n";
    }
    return 0;
}
