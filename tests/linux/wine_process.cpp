#include "tests/linux/wine_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace yx::test {
namespace {

std::string Environment(const std::string& prefix) {
    // No Mono or Gecko installers, no debug chatter, no display.
    return "env -u DISPLAY WINEPREFIX=" + ShellQuote(prefix) +
           " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
}

std::string Capture(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return output;
    }
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), got);
    }
    const int result = ::pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    }
    return output;
}

// Wine's programs as 64-bit processes, which see HKEY_LOCAL_MACHINE\Software as a 64-bit
// ORVIK does. Debian's `wine` starts its 32-bit loader whenever wine32 is installed, and there
// `reg` is the 32-bit one, working below Software\Wow6432Node.
std::string Loader() {
    for (const char* loader : {"/usr/lib/wine/wine64", "/usr/lib64/wine/wine64"}) {
        if (::access(loader, X_OK) == 0) {
            return loader;
        }
    }
    return std::system("command -v wine64 >/dev/null 2>&1") == 0 ? "wine64" : "wine";
}

}  // namespace

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

bool WineProcess::Available() {
    return std::system(
               "command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1") == 0;
}

bool WineProcess::CreatePrefix(const std::string& directory) {
    int status = 0;
    Capture(Environment(directory) + "wineboot -i", &status);
    WineProcess(directory).StopServer();
    return status == 0;
}

std::string WineProcess::Run(const std::string& arguments, int* status) const {
    static const std::string loader = Loader();
    return Capture(Environment(prefix_) + loader + " " + arguments, status);
}

void WineProcess::StopServer() const {
    Capture(Environment(prefix_) + "wineserver -k", nullptr);
    Capture(Environment(prefix_) + "wineserver -w", nullptr);
}

}  // namespace yx::test
