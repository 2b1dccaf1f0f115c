#pragma once

#include <optional>
#include <string>
#include <vector>

namespace yx::wine {

// The directories in which a wineserver for the prefix keeps its socket and lock, as Wine
// finds them: "/tmp/.wine-<uid>/server-<dev>-<inode>" of the prefix directory, uid being the
// prefix's owner, and, where the prefix holds a file "wineserver" naming a private temporary
// directory (as Debian's Wine writes), "<that directory>/server-<dev>-<inode>". Empty when the
// prefix cannot be examined.
std::vector<std::string> WineServerDirectories(const std::string& prefix);

// Whether a wineserver is serving the prefix now: one holds the lock in its server directory,
// or, where there is no lock file, answers on the socket. The server directory found, if so.
std::optional<std::string> RunningWineServer(const std::string& prefix);

}  // namespace yx::wine
