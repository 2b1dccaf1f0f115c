/*
 * Binds a session to the platform interfaces it works through, held by reference, and derives the
 * host's directory from its path.
 */
#include "session/migrate_session.h"

namespace yx {

CMigrateSession::CMigrateSession(IRegistry& registry, IFileSystem& files, IModuleServices& modules,
                                 IEnvironment& environment)
    : m_registry(registry), m_files(files), m_modules(modules), m_environment(environment) {}

CMigrateSession::~CMigrateSession() = default;

std::u16string HostDirectory(IModuleServices& modules) {
    std::u16string path = modules.HostExecutablePath();
    const std::size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos) {
        return {};
    }
    // The backslash goes too: C:\host.exe gives C: without one.
    path.resize(slash);
    return path;
}

}  // namespace yx
