// A release's installation directory, as its "Location" value holds it.
#include <vector>

#include "platform/scoped_key.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx {
namespace {

bool IsStringType(std::uint32_t type) { return type == reg::kTypeSz || type == reg::kTypeExpandSz; }

}  // namespace

std::u16string CMigrateSession::InstallLocation(std::u16string_view releaseName) {
    const std::u16string path = ReleaseKeyPath(releaseName);
    if (path.empty()) {
        return {};
    }
    ScopedKey release(m_registry);
    if (release.Open(LocalMachineHive(), path.c_str(), reg::kKeyRead) != reg::kSuccess) {
        return {};
    }
    std::uint32_t type = reg::kTypeNone;
    std::uint32_t size = 0;
    if (m_registry.QueryValue(release.get(), u"Location", &type, nullptr, &size) != reg::kSuccess ||
        !IsStringType(type)) {
        return {};
    }

    std::u16string location;
    if (size != 0) {
        // A buffer of whole code units: an odd size does not fit and the read fails.
        std::vector<char16_t> buffer(size / 2);
        std::uint32_t read = static_cast<std::uint32_t>(buffer.size() * sizeof(char16_t));
        if (m_registry.QueryValue(release.get(), u"Location", &type,
                                  reinterpret_cast<std::uint8_t*>(buffer.data()),
                                  &read) != reg::kSuccess ||
            !IsStringType(type) || read % 2 != 0 || (read != 0 && buffer[read / 2 - 1] != u'\0')) {
            return {};
        }
        const std::u16string_view text(buffer.data(), read / 2);
        location = text.substr(0, text.find(u'\0'));
        // Installers often store "%SystemDrive%\..."; a program reading it expands it.
        if (type == reg::kTypeExpandSz) {
            location = m_environment.Expand(location);
        }
    }
    release.Close();

    // No backslash added or removed.
    return m_files.PathExists(location) ? location : std::u16string();
}

}  // namespace yx
