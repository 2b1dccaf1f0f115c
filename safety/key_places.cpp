/*
 * Turns registry paths into texts that can be compared, tells whether a key lies in a covered
 * subtree, and walks a key with its descendants. KeySubtrees stores its roots in the form
 * FoldedPlace gives, hive tag first, so one set serves both hives and each test is a plain string
 * lookup. The walk opens a key relative to its parent's handle and joins the full path only to
 * report it to visit.
 */
#include "safety/key_places.h"

#include "common/case_fold.h"

namespace yx::safety {
namespace {

// Before the path: which hive, and a mark no key name can hold.
constexpr std::size_t kTagLength = 2;

// Closes a key opened for a walk on every way out.
class WalkedKey {
  public:
    explicit WalkedKey(IRegistry& registry) : m_registry(registry) {}
    WalkedKey(const WalkedKey&) = delete;
    WalkedKey& operator=(const WalkedKey&) = delete;
    ~WalkedKey() {
        if (m_key != nullptr) {
            m_registry.CloseKey(m_key);
        }
    }
    RegKey* Out() { return &m_key; }
    RegKey Get() const { return m_key; }

  private:
    IRegistry& m_registry;
    RegKey m_key = nullptr;
};

bool Walk(IRegistry& registry, RegKey parent, const char16_t* name, const std::u16string& path,
          const std::function<bool(const std::u16string& path, RegKey key)>& visit) {
    WalkedKey key(registry);
    const RegResult opened = registry.OpenKey(parent, name, reg::kKeyRead, key.Out());
    // A key deleted between its listing and this open counts as absent and doesn't fail the walk.
    if (opened == reg::kFileNotFound) {
        return true;
    }
    if (opened != reg::kSuccess) {
        return false;
    }
    // A false from visit prunes this branch alone: the walk goes on with the next sibling and can
    // still succeed.
    if (!visit(path, key.Get())) {
        return true;
    }
    constexpr std::uint32_t kNameCapacity = reg::kMaxKeyNameLength + 1;
    char16_t subkey[kNameCapacity];
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = kNameCapacity;
        const RegResult listed = registry.EnumKey(key.Get(), index, subkey, &length);
        if (listed == reg::kNoMoreItems) {
            return true;
        }
        if (listed != reg::kSuccess) {
            return false;
        }
        const std::u16string below = JoinKeyPath(path, subkey);
        if (!Walk(registry, key.Get(), subkey, below, visit)) {
            return false;
        }
    }
}

}  // namespace

std::u16string JoinKeyPath(std::u16string_view base, const char16_t* subKey) {
    std::u16string path(base);
    if (!subKey) {
        return path;
    }
    std::u16string_view rest(subKey);
    while (!rest.empty()) {
        const std::size_t slash = rest.find(u'\\');
        const std::u16string_view part = rest.substr(0, slash);
        if (!part.empty()) {
            if (!path.empty()) {
                path += u'\\';
            }
            path += part;
        }
        if (slash == std::u16string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    return path;
}

std::u16string FoldedPlace(RegKey hive, std::u16string_view path) {
    std::u16string place = hive == LocalMachineHive() ? u"M|" : u"U|";
    place += Folded(path);
    return place;
}

bool KeySubtrees::Cover(RegKey hive, std::u16string_view path) const {
    return !m_roots.empty() && Covers(FoldedPlace(hive, path), /*itself=*/true);
}

// An empty path is the hive itself, which has nothing above it.
bool KeySubtrees::CoverFromAbove(RegKey hive, std::u16string_view path) const {
    return !m_roots.empty() && !path.empty() && Covers(FoldedPlace(hive, path), /*itself=*/false);
}

// For U|a\b\c the set is asked for U|, U|a, U|a\b and, with itself, the whole place. Cutting only
// at backslashes keeps a root U|a from covering U|ab.
bool KeySubtrees::Covers(const std::u16string& place, bool itself) const {
    if (m_roots.count(place.substr(0, kTagLength)) != 0) {
        return place.size() > kTagLength || itself;  // the whole hive
    }
    for (std::size_t slash = place.find(u'\\', kTagLength); slash != std::u16string::npos;
         slash = place.find(u'\\', slash + 1)) {
        if (m_roots.count(place.substr(0, slash)) != 0) {
            return true;
        }
    }
    return itself && place.size() > kTagLength && m_roots.count(place) != 0;
}

bool ForEachKeyAt(IRegistry& registry, RegKey hive, const std::u16string& path,
                  const std::function<bool(const std::u16string& path, RegKey key)>& visit) {
    return Walk(registry, hive, path.c_str(), path, visit);
}

}  // namespace yx::safety
