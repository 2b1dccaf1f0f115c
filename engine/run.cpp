// One migration: fix the source and both installation directories, then registry, then files.
#include "session/migrate_session.h"

namespace yx {

void CMigrateSession::Run(std::u16string_view sourceRelease, std::uint32_t itemMask) {
    m_strSrcRelease.assign(sourceRelease);
    m_dwItems = itemMask;
    m_strSrcFolder = InstallLocation(m_strSrcRelease);
    m_strCurFolder = InstallLocation(m_strCurRelease);
    if (m_strCurFolder.empty()) {
        m_strCurFolder = HostDirectory(m_modules);
    }
    MigrateRegistry();
    MigrateFiles();
}

}  // namespace yx
