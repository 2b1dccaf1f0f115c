/*
 * Shows a bundle's key trees in place of the same keys of a real registry, and passes everything
 * else through. A key is of one of three kinds: shown (at or below a tree's root, read only),
 * above (on the way down to a root) or real. Reach decides the kind when a key is opened or
 * created and stores it in a wrapped handle; the other calls look that handle up and go to shown_
 * or real_ accordingly. Keys above a root need the most care, since they merge both sides and may
 * not exist in the real registry at all.
 */
#include "bundle/overlay_registry.h"

#include <algorithm>
#include <cstring>

#include "common/case_fold.h"

namespace yx::bundle {
namespace {

// The parts of a key path, empty ones dropped as the registry drops them.
std::vector<std::u16string> Split(std::u16string_view path) {
    // "Software\\ORVIK\" gives "Software" and "ORVIK". The loop runs up to and including the
    // path's size, and an end without a backslash finishes it.
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::u16string Joined(const std::vector<std::u16string>& parts) {
    std::u16string path;
    for (const std::u16string& part : parts) {
        path += (path.empty() ? u"" : u"\\") + part;
    }
    return path;
}

// Compares whole parts, so "Software\ORVIK 2" does not start with "Software\ORVIK". Equal paths do
// match. Both sides must be folded already, and the size test has to come first because std::equal
// reads prefix.size() parts.
bool StartsWith(const std::vector<std::u16string>& parts,
                const std::vector<std::u16string>& prefix) {
    return parts.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), parts.begin());
}

}  // namespace

// Keeps a reference to real, which must outlive this object. Each root is held twice: folded for
// comparing, and as spelled for opening keys and listing names.
OverlayRegistry::OverlayRegistry(IRegistry& real, const std::vector<OverlayTree>& trees)
    : real_(real) {
    // The hives count as above whatever the trees are, so each path opened from them is sorted by
    // KindOf. Their inner key is the hive itself.
    currentUser_ = {Kind::kAbove, CurrentUserHive(), CurrentUserHive(), {}, {}};
    localMachine_ = {Kind::kAbove, LocalMachineHive(), LocalMachineHive(), {}, {}};
    for (const OverlayTree& tree : trees) {
        Root root{tree.hive, {}, Split(tree.root)};
        for (const std::u16string& part : root.spelled) {
            root.parts.push_back(Folded(part));
        }
        roots_.push_back(std::move(root));
        // The root exists even when the bundle gives it no values.
        RegKey made = nullptr;
        if (shown_.CreateKey(tree.hive, tree.root.c_str(), reg::kOptionNonVolatile,
                             reg::kKeyReadWrite, &made, nullptr) == reg::kSuccess) {
            shown_.CloseKey(made);
        }
        for (const OverlayKey& key : tree.keys) {
            // An empty key path means the tree's root, which must not get a trailing backslash.
            const std::u16string path = key.path.empty() ? tree.root : tree.root + u"\\" + key.path;
            if (shown_.CreateKey(tree.hive, path.c_str(), reg::kOptionNonVolatile,
                                 reg::kKeyReadWrite, &made, nullptr) != reg::kSuccess) {
                // A key that cannot be made is left out with its values; the others are still
                // shown.
                continue;
            }
            for (const RegTextValue& value : key.values) {
                shown_.SetValue(made, value.name.c_str(), value.type, value.data.data(),
                                static_cast<std::uint32_t>(value.data.size()));
            }
            shown_.CloseKey(made);
        }
    }
}

// Closes the keys that callers left open, each in the registry it came from. A null inner key
// belongs to a key above a root that the real registry lacks, so there is nothing to close.
OverlayRegistry::~OverlayRegistry() {
    for (auto& [key, handle] : handles_) {
        if (handle->inner != nullptr) {
            (handle->kind == Kind::kShown ? static_cast<IRegistry&>(shown_) : real_)
                .CloseKey(handle->inner);
        }
    }
}

// Handles from Wrap and the two hives are known; for anything else the result is null, which
// callers report as an invalid handle. The pointer is good until CloseKey.
OverlayRegistry::Handle* OverlayRegistry::Find(RegKey key) {
    if (key == CurrentUserHive()) {
        return &currentUser_;
    }
    if (key == LocalMachineHive()) {
        return &localMachine_;
    }
    const auto found = handles_.find(key);
    return found == handles_.end() ? nullptr : found->second.get();
}

// Takes folded parts counted from the hive. With a root at "Software\ORVIK\14.0",
// "Software\ORVIK\14.0\Tools" is shown, "Software\ORVIK" is above and "Software\Other" is real.
OverlayRegistry::Kind OverlayRegistry::KindOf(RegKey hive,
                                              const std::vector<std::u16string>& parts) const {
    Kind kind = Kind::kReal;
    for (const Root& root : roots_) {
        if (root.hive != hive) {
            continue;
        }
        if (StartsWith(parts, root.parts)) {
            return Kind::kShown;
        }
        if (StartsWith(root.parts, parts)) {
            // No return yet: the path may lie at or below a later root, and shown outranks above.
            kind = Kind::kAbove;
        }
    }
    return kind;
}

// handles_ owns the handle from here on, until CloseKey or the destructor.
RegKey OverlayRegistry::Wrap(Handle handle) {
    auto owned = std::make_unique<Handle>(std::move(handle));
    // The handle's own address: never a hive's value, and unique while it is open.
    const RegKey key = reinterpret_cast<RegKey>(owned.get());
    handles_.emplace(key, std::move(owned));
    return key;
}

// The common path of OpenKey and CreateKey. Below a real or a shown key the kind cannot change, so
// the call passes straight on; below a key above a root the whole path from the hive is worked out
// and sorted again.
RegResult OverlayRegistry::Reach(RegKey parentKey, const char16_t* subKey, std::uint32_t access,
                                 bool create, std::uint32_t options, RegKey* result,
                                 std::uint32_t* disposition) {
    if (result == nullptr) {
        return reg::kInvalidParameter;
    }
    Handle* parent = Find(parentKey);
    if (parent == nullptr) {
        return reg::kInvalidHandle;
    }
    RegKey inner = nullptr;
    // Opens or creates in the given registry and leaves the key in inner, which has to be wrapped
    // before a caller sees it.
    auto pass = [&](IRegistry& registry, RegKey from, const char16_t* path) {
        return create ? registry.CreateKey(from, path, options, access, &inner, disposition)
                      : registry.OpenKey(from, path, access, &inner);
    };
    if (parent->kind == Kind::kReal || parent->kind == Kind::kShown) {
        // CreateKey would also open an existing key, but on a shown one it is refused either way.
        if (parent->kind == Kind::kShown && create) {
            return reg::kAccessDenied;
        }
        IRegistry& registry = parent->kind == Kind::kShown ? shown_ : real_;
        const RegResult code = pass(registry, parent->inner, subKey);
        if (code == reg::kSuccess) {
            *result = Wrap({parent->kind, inner, parent->hive, {}, {}});
        }
        return code;
    }
    const std::u16string_view sub = subKey == nullptr ? std::u16string_view() : subKey;
    // Tested here because Split drops empty parts and would let a leading backslash through
    // unnoticed.
    if (!sub.empty() && sub.front() == u'\\') {
        return reg::kBadPathname;
    }
    std::vector<std::u16string> parts = parent->parts;
    std::vector<std::u16string> spelled = parent->spelled;
    for (std::u16string& part : Split(sub)) {
        parts.push_back(Folded(part));
        spelled.push_back(std::move(part));
    }
    const Kind kind = KindOf(parent->hive, parts);
    if (kind == Kind::kShown) {
        if (create) {
            return reg::kAccessDenied;
        }
        // From the hive: the shown tree holds no real key on the way to its roots.
        std::u16string full;
        for (const Root& root : roots_) {
            if (root.hive == parent->hive && StartsWith(parts, root.parts)) {
                // What follows the root, in folded form. A root "Software\ORVIK" and the path
                // "Software\ORVIK\Tools" leave one part, and an empty rest opens the root itself.
                std::vector<std::u16string> below(parts.begin() + root.parts.size(), parts.end());
                full = Joined(root.spelled) + (below.empty() ? u"" : u"\\" + Joined(below));
                break;
            }
        }
        const RegResult code = shown_.OpenKey(parent->hive, full.c_str(), access, &inner);
        if (code == reg::kSuccess) {
            *result = Wrap({Kind::kShown, inner, parent->hive, {}, {}});
        }
        return code;
    }
    // Relative to the real parent where there is one; from the hive where the parent exists
    // only as the way down.
    RegResult code = reg::kSuccess;
    // A hive has an inner key as well, so the other branch is only for a parent that the real
    // registry does not have.
    if (parent->inner != nullptr) {
        code = pass(real_, parent->inner, subKey);
    } else {
        code = pass(real_, parent->hive, Joined(spelled).c_str());
    }
    if (kind == Kind::kAbove) {
        // Opening a key that the real registry lacks still succeeds, with a null inner key: the
        // caller has to pass through it to reach the root. Other errors, and a failed create, are
        // returned as they are.
        if (code != reg::kSuccess && !(code == reg::kFileNotFound && !create)) {
            return code;
        }
        *result = Wrap({Kind::kAbove, code == reg::kSuccess ? inner : nullptr, parent->hive,
                        std::move(parts), std::move(spelled)});
        return reg::kSuccess;
    }
    if (code == reg::kSuccess) {
        *result = Wrap({Kind::kReal, inner, parent->hive, {}, {}});
    }
    return code;
}

RegResult OverlayRegistry::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                                   RegKey* result) {
    return Reach(parent, subKey, access, /*create=*/false, 0, result, nullptr);
}

RegResult OverlayRegistry::CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                                     std::uint32_t access, RegKey* result,
                                     std::uint32_t* disposition) {
    return Reach(parent, subKey, access, /*create=*/true, options, result, disposition);
}

// Hives are not closed. For other keys the wrapper goes whatever the registry answers, so the
// handle must not be used again even when this returns an error.
RegResult OverlayRegistry::CloseKey(RegKey key) {
    if (key == CurrentUserHive() || key == LocalMachineHive()) {
        return reg::kSuccess;
    }
    const auto found = handles_.find(key);
    if (found == handles_.end()) {
        return reg::kInvalidHandle;
    }
    const Handle& handle = *found->second;
    RegResult code = reg::kSuccess;
    if (handle.inner != nullptr) {
        code = (handle.kind == Kind::kShown ? static_cast<IRegistry&>(shown_) : real_)
                   .CloseKey(handle.inner);
    }
    handles_.erase(found);
    return code;
}

// The names of the subkeys through which a key above leads on to its roots. With roots
// "Software\ORVIK\13.0" and "Software\ORVIK\14.0", the key "Software" gives "ORVIK" once, spelled
// as in the first root.
std::vector<std::u16string> OverlayRegistry::WayDown(const Handle& above) const {
    std::vector<std::u16string> names;
    std::vector<std::u16string> folded;
    for (const Root& root : roots_) {
        // Only roots strictly below the key count; this also keeps the index into root.parts in
        // range.
        if (root.hive != above.hive || root.parts.size() <= above.parts.size() ||
            !StartsWith(root.parts, above.parts)) {
            continue;
        }
        const std::u16string& next = root.parts[above.parts.size()];
        if (std::find(folded.begin(), folded.end(), next) == folded.end()) {
            folded.push_back(next);
            names.push_back(root.spelled[above.parts.size()]);
        }
    }
    return names;
}

// Keeps nothing between calls: for a key above a root, the list of added names is made anew for
// each index.
RegResult OverlayRegistry::EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                                   std::uint32_t* nameLength) {
    Handle* handle = Find(key);
    if (handle == nullptr) {
        return reg::kInvalidHandle;
    }
    if (handle->kind != Kind::kAbove) {
        return (handle->kind == Kind::kShown ? static_cast<IRegistry&>(shown_) : real_)
            .EnumKey(handle->inner, index, name, nameLength);
    }
    // The real subkeys first, then each way down that the real key does not have.
    std::uint32_t realCount = 0;
    std::vector<std::u16string> extra;
    for (const std::u16string& down : WayDown(*handle)) {
        RegKey probe = nullptr;
        // A name the real key has too is left to the real enumeration, so that it is not listed
        // twice.
        if (handle->inner != nullptr &&
            real_.OpenKey(handle->inner, down.c_str(), reg::kKeyRead, &probe) == reg::kSuccess) {
            real_.CloseKey(probe);
        } else {
            extra.push_back(down);
        }
    }
    if (handle->inner != nullptr) {
        const RegResult code = real_.EnumKey(handle->inner, index, name, nameLength);
        // A subkey was found, or there was an error other than the end of the list; either is the
        // answer for this index.
        if (!reg::EnumerationIsOver(code)) {
            return code;
        }
        std::vector<char16_t> scratch(reg::kMaxKeyNameLength + 2);
        // The added names continue the real numbering, so the real subkeys have to be counted.
        // With three of them and one added name, index 3 gives that name and index 4 ends the
        // list.
        for (;; ++realCount) {
            std::uint32_t length = static_cast<std::uint32_t>(scratch.size());
            if (reg::EnumerationIsOver(
                    real_.EnumKey(handle->inner, realCount, scratch.data(), &length))) {
                break;
            }
        }
    }
    // The first test keeps the unsigned subtraction from wrapping should a real subkey have
    // appeared since the call above.
    if (index < realCount || index - realCount >= extra.size()) {
        return reg::kNoMoreItems;
    }
    const std::u16string& found = extra[index - realCount];
    if (nameLength == nullptr || name == nullptr) {
        return reg::kInvalidParameter;
    }
    // The length passed in counts the terminating null and the one handed back does not: "ORVIK"
    // needs room for 6 and returns 5.
    if (*nameLength <= found.size()) {
        return reg::kMoreData;
    }
    std::memcpy(name, found.c_str(), (found.size() + 1) * sizeof(char16_t));
    *nameLength = static_cast<std::uint32_t>(found.size());
    return reg::kSuccess;
}

RegResult OverlayRegistry::EnumValue(RegKey key, std::uint32_t index, char16_t* name,
                                     std::uint32_t* nameLength, std::uint32_t* type,
                                     std::uint8_t* data, std::uint32_t* dataSize) {
    Handle* handle = Find(key);
    if (handle == nullptr) {
        return reg::kInvalidHandle;
    }
    // A key that exists only as the way down has no values; one that the real registry does have
    // lists its own.
    if (handle->inner == nullptr) {
        return reg::kNoMoreItems;
    }
    return (handle->kind == Kind::kShown ? static_cast<IRegistry&>(shown_) : real_)
        .EnumValue(handle->inner, index, name, nameLength, type, data, dataSize);
}

RegResult OverlayRegistry::QueryValue(RegKey key, const char16_t* name, std::uint32_t* type,
                                      std::uint8_t* data, std::uint32_t* dataSize) {
    Handle* handle = Find(key);
    if (handle == nullptr) {
        return reg::kInvalidHandle;
    }
    // Answers as for a missing value, with the size set to 0 so that a caller does not go on with
    // its old one.
    if (handle->inner == nullptr) {
        if (dataSize != nullptr) {
            *dataSize = 0;
        }
        return reg::kFileNotFound;
    }
    return (handle->kind == Kind::kShown ? static_cast<IRegistry&>(shown_) : real_)
        .QueryValue(handle->inner, name, type, data, dataSize);
}

RegResult OverlayRegistry::SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                                    const std::uint8_t* data, std::uint32_t dataSize) {
    Handle* handle = Find(key);
    if (handle == nullptr) {
        return reg::kInvalidHandle;
    }
    // A key above a root can be written when it really exists, since its values are the real ones.
    // Without an inner key there is nothing to write to.
    if (handle->kind == Kind::kShown || handle->inner == nullptr) {
        return reg::kAccessDenied;
    }
    return real_.SetValue(handle->inner, name, type, data, dataSize);
}

RegResult OverlayRegistry::DeleteValue(RegKey key, const char16_t* name) {
    Handle* handle = Find(key);
    if (handle == nullptr) {
        return reg::kInvalidHandle;
    }
    if (handle->kind == Kind::kShown || handle->inner == nullptr) {
        return reg::kAccessDenied;
    }
    return real_.DeleteValue(handle->inner, name);
}

// Only a key above a root needs its path worked out: a real handle has no shown keys below it, and
// a shown one is refused outright.
RegResult OverlayRegistry::DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) {
    Handle* handle = Find(key);
    if (handle == nullptr) {
        return reg::kInvalidHandle;
    }
    if (handle->kind == Kind::kShown) {
        return reg::kAccessDenied;
    }
    if (handle->kind == Kind::kReal) {
        return real_.DeleteKey(handle->inner, subKey, viewFlags);
    }
    std::vector<std::u16string> parts = handle->parts;
    std::vector<std::u16string> spelled = handle->spelled;
    // A null subKey adds no parts, so the path tested is that of the handle itself.
    for (std::u16string& part : Split(subKey == nullptr ? u"" : subKey)) {
        parts.push_back(Folded(part));
        spelled.push_back(std::move(part));
    }
    // A shown key, or one that leads to them, has subkeys as far as anyone can see.
    if (KindOf(handle->hive, parts) != Kind::kReal) {
        return reg::kAccessDenied;
    }
    // The same choice as in Reach: relative to the real key where there is one, otherwise from the
    // hive with the parts as they were spelled.
    return handle->inner != nullptr
               ? real_.DeleteKey(handle->inner, subKey, viewFlags)
               : real_.DeleteKey(handle->hive, Joined(spelled).c_str(), viewFlags);
}

}  // namespace yx::bundle
