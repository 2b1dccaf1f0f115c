// Discovery of the earlier releases settings can be migrated from.
#include <array>

#include "platform/scoped_key.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx {
namespace {

constexpr char16_t kEarlierMakerKey[] = u"SOFTWARE\\Norvale Corvane";
constexpr int kEarlierReleaseYear = 2009;
constexpr std::uint32_t kNameBufferLength = 260;

}  // namespace

bool CMigrateSession::FindEarlierReleases() {
    m_lstReleases.clear();
    ScopedKey maker(m_registry);
    if (maker.Open(LocalMachineHive(), kEarlierMakerKey, reg::kKeyRead) != reg::kSuccess) {
        return false;
    }
    std::u16string currentTag;
    int currentYear = 0;
    if (!ParseReleaseName(m_strCurRelease, currentTag, currentYear)) {
        return false;
    }

    std::array<char16_t, kNameBufferLength> name{};
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = kNameBufferLength;
        const RegResult result = m_registry.EnumKey(maker.get(), index, name.data(), &length);
        if (reg::EnumerationIsOver(result)) {
            break;
        }
        if (result != reg::kSuccess || length >= kNameBufferLength) {
            continue;  // a name that cannot be read is passed over
        }
        const std::u16string release(name.data(), length);
        std::u16string tag;
        int year = 0;
        // Only 2009 releases: the running release and anything later never qualify.
        if (ParseReleaseName(release, tag, year) && year == kEarlierReleaseYear &&
            tag == currentTag) {
            m_lstReleases.push_back(release);
        }
    }
    return !m_lstReleases.empty();
}

}  // namespace yx
