// The migration-state marker "YxMigrate" in the running release's Profiles key.
#include <array>

#include "platform/scoped_key.h"
#include "session/marker_name.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx {

std::uint32_t CMigrateSession::ReadMarker() {
    const std::u16string path = ProfilesKeyPath(m_strCurRelease);
    // An empty path would open the hive itself.
    if (path.empty()) {
        return 0;
    }
    ScopedKey profiles(m_registry);
    if (profiles.Open(CurrentUserHive(), path.c_str(), reg::kKeyRead) != reg::kSuccess) {
        return 0;
    }
    // Preset to 0, so a DWORD stored with fewer than 4 bytes reads as its bytes and zeros.
    std::array<std::uint8_t, 4> data{};
    std::uint32_t size = data.size();
    std::uint32_t type = reg::kTypeNone;
    if (m_registry.QueryValue(profiles.get(), kMarkerValue, &type, data.data(), &size) !=
            reg::kSuccess ||
        type != reg::kTypeDword) {
        return 0;
    }
    // The registry's native order is little-endian.
    return static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
           (static_cast<std::uint32_t>(data[2]) << 16) |
           (static_cast<std::uint32_t>(data[3]) << 24);
}

void CMigrateSession::WriteMarker(std::uint32_t value) {
    const std::u16string path = ProfilesKeyPath(m_strCurRelease);
    if (path.empty()) {
        return;
    }
    ScopedKey profiles(m_registry);
    if (profiles.Create(CurrentUserHive(), path.c_str(), reg::kKeyReadWrite) != reg::kSuccess) {
        return;
    }
    const std::array<std::uint8_t, 4> data = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    // Not examined: a marker that cannot be written stays as it was.
    m_registry.SetValue(profiles.get(), kMarkerValue, reg::kTypeDword, data.data(), data.size());
}

}  // namespace yx
