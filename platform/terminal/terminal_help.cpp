/*
 * Hands a help file to xdg-open and, where that fails, shows a message box telling the person
 * where the file is. LoadHelpViewer makes a viewer that shares the help system's two callbacks;
 * its KeywordLookup turns the given path into a host path, checks that a regular file is there and
 * calls the opener. The default opener forks xdg-open and waits a short while for its exit status,
 * which tells a refusal from a success.
 */
#include "platform/terminal/terminal_help.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/format_text.h"
#include "common/utf.h"
#include "platform/terminal/own_texts.h"
#include "res/text_ids.h"

namespace yx::terminal {
namespace {

// How long xdg-open has to say that no viewer takes the file; one still running by then has
// found a viewer and is left to it.
constexpr auto kViewerVerdictWait = std::chrono::seconds(3);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

bool IsExecutableOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) {
        return false;
    }
    std::string_view rest(path);
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        // An empty entry in PATH means the current directory: "/usr/bin::/bin" is searched as
        // /usr/bin, then ".", then /bin.
        const std::string dir = part.empty() ? std::string(".") : std::string(part);
        if (::access((dir + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(colon + 1);
    }
}

class TerminalHelpViewer final : public ui::IHelpViewer {
  public:
    TerminalHelpViewer(IMessageBox& messages, IModuleServices& modules,
                       const TerminalHelpSystem::HostPathOf& hostPathOf,
                       const TerminalHelpSystem::OpenFile& open)
        : m_messages(messages), m_modules(modules), m_hostPathOf(hostPathOf), m_open(open) {}

    bool HasKeywordLookup() override { return true; }

    void KeywordLookup(std::u16string_view helpPath, std::u16string_view keyword) override {
        const std::optional<std::string> host = m_hostPathOf(helpPath);
        struct stat st {};
        // Without a host path, or when it names a folder or nothing at all, the opener is not
        // called and the message says the file is missing.
        const bool present = host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (present && m_open(*host)) {
            return;
        }
        const std::u16string where = host ? Utf8ToUtf16(*host) : std::u16string(helpPath);
        std::u16string text;
        if (!present) {
            text = FormatWithOneString(LoadOwnText(m_modules, text::kHelpFileMissing), where);
        } else {
            text = FormatWithOneString(LoadOwnText(m_modules, text::kNoHelpViewer), where);
            text += u' ';
            text += FormatWithOneString(LoadOwnText(m_modules, text::kHelpTopicInIndex), keyword);
        }
        m_messages.Show(m_modules.LoadText(text::kCaption).value_or(u""), text, mb::kOk);
    }

  private:
    IMessageBox& m_messages;
    IModuleServices& m_modules;
    // These two refer to members of the TerminalHelpSystem that made the viewer, so the viewer
    // must not outlive it.
    const TerminalHelpSystem::HostPathOf& m_hostPathOf;
    const TerminalHelpSystem::OpenFile& m_open;
};

}  // namespace

TerminalHelpSystem::TerminalHelpSystem(IMessageBox& messages, IModuleServices& modules,
                                       HostPathOf hostPathOf, OpenFile open)
    : m_messages(messages),
      m_modules(modules),
      m_hostPathOf(std::move(hostPathOf)),
      m_open(std::move(open)) {}

std::unique_ptr<ui::IHelpViewer> TerminalHelpSystem::LoadHelpViewer() {
    return std::make_unique<TerminalHelpViewer>(m_messages, m_modules, m_hostPathOf, m_open);
}

bool TerminalHelpSystem::OpenWithSystemViewer(const std::string& hostPath) {
    if (!IsExecutableOnPath("xdg-open")) {
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    // If exec fails in the child, status 127 reaches the wait below as a refusal. _exit keeps the
    // child from running the parent's exit handlers and from flushing a second copy of its
    // buffered output.
    if (child == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execlp("xdg-open", "xdg-open", hostPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kViewerVerdictWait;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG makes this return 0 at once while xdg-open still runs, and the loop then sleeps
        // and asks again until the deadline.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            // Death by a signal counts as no viewer, just as a non-zero status does.
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (done < 0) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

}  // namespace yx::terminal
