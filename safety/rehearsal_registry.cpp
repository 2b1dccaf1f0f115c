/*
 * Every call but CloseKey takes the same steps: Resolve turns the caller's handle into a store and
 * that store's own handle, Reach loads from below the keys the call needs, and the store then
 * answers from its tree. The loadedIndex of each key tells Load whether it still has to be read,
 * so reading must come before any change to a key. A failed load is returned to the caller and the
 * store is not asked. Callers get slot numbers of handles_ dressed as handles, not the store's
 * handles.
 */
#include "safety/rehearsal_registry.h"

#include <memory>
#include <string_view>
#include <utility>

namespace yx::safety {
namespace {

// MemoryKey::loadedIndex, as this registry uses it: a key of the registry below not read yet,
// one read, and (the store's default) a key made here, with nothing below it to read.
constexpr std::uint32_t kUnread = 0;
constexpr std::uint32_t kRead = 1;

// Slot n is given out as 0x2000 + 4n, so slot 3 is 0x200C; Resolve turns this back into the slot.
constexpr std::uintptr_t kFirstHandle = 0x2000;
constexpr std::uintptr_t kHandleStep = 4;

// Room for any key name the registry below can list: Windows allows 255, Wine 256.
constexpr std::uint32_t kKeyNameCapacity = 512;

// The view a process gets when a call names none.
constexpr std::uint32_t kOwnView = sizeof(void*) == 8 ? reg::kWow64View64 : reg::kWow64View32;

// A null name means the key itself. It has to become an empty view here, since a view cannot be
// built from a null pointer.
std::u16string_view View(const char16_t* text) {
    return text == nullptr ? std::u16string_view{} : std::u16string_view{text};
}

bool IsHive(RegKey key) { return key == CurrentUserHive() || key == LocalMachineHive(); }

// Closes a key of the registry below on every way out of a load.
class BelowKey {
  public:
    BelowKey(IRegistry& registry, RegKey key) : registry_(registry), key_(key) {}
    // A copy would close the same key a second time.
    BelowKey(const BelowKey&) = delete;
    BelowKey& operator=(const BelowKey&) = delete;
    ~BelowKey() { registry_.CloseKey(key_); }
    RegKey get() const { return key_; }

  private:
    IRegistry& registry_;
    RegKey key_;
};

}  // namespace

RehearsalRegistry::RehearsalRegistry(IRegistry& below)
    : below_(below),
      ownViewFlag_(kOwnView),
      otherViewFlag_(kOwnView == reg::kWow64View64 ? reg::kWow64View32 : reg::kWow64View64) {
    // A key's default mark means it was made here, and Load would then leave the roots empty for
    // good. The user root of otherView_ needs no mark, as RealmOf does not lead there.
    ownView_.CurrentUserRoot().loadedIndex = kUnread;
    ownView_.LocalMachineRoot().loadedIndex = kUnread;
    otherView_.LocalMachineRoot().loadedIndex = kUnread;
}

// The stores close what is still open here with themselves; the registry below holds nothing
// of ours between calls.
RehearsalRegistry::~RehearsalRegistry() = default;

// In a 64-bit process the machine hive with kWow64View32 goes to otherView_; with its own view's
// flag, or none, it goes to ownView_. The user hive goes to ownView_ whatever the flags.
RehearsalRegistry::Realm RehearsalRegistry::RealmOf(RegKey hive, std::uint32_t flags) {
    if (hive == LocalMachineHive() && (flags & reg::kViewMask) == otherViewFlag_) {
        return {&otherView_, hive, otherViewFlag_};
    }
    return {&ownView_, hive, ownViewFlag_};
}

// The flags count only for a hive. For a handle given out here the slot already holds the store
// and the view.
bool RehearsalRegistry::Resolve(RegKey key, std::uint32_t flags, Handle* out) {
    if (IsHive(key)) {
        const Realm realm = RealmOf(key, flags);
        *out = Handle{realm.store, key, realm.view};
        return true;
    }
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    // The lower bound is tested first so that the subtraction cannot wrap. A value between two
    // steps is refused as well: 0x2002 leaves a remainder of 2.
    if (value < kFirstHandle || (value - kFirstHandle) % kHandleStep != 0) {
        return false;
    }
    const std::size_t slot = (value - kFirstHandle) / kHandleStep;
    // CloseKey leaves a null store in the slot, so a closed handle is refused until NewHandle
    // gives its slot, and with it the same number, to another key.
    if (slot >= handles_.size() || handles_[slot].store == nullptr) {
        return false;
    }
    *out = handles_[slot];
    return true;
}

RegKey RehearsalRegistry::NewHandle(const Handle& handle) {
    // Taken before the vector grows, this is the index of the slot emplace_back adds; a freed
    // slot, the latest first, replaces it when there is one.
    std::size_t slot = handles_.size();
    if (freeSlots_.empty()) {
        handles_.emplace_back();
    } else {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    }
    handles_[slot] = handle;
    ++openHandles_;
    return reinterpret_cast<RegKey>(kFirstHandle + slot * kHandleStep);
}

// Rebuilds the key's path from its parents, reads everything into locals, and only then fills the
// key. Any error leaves the key unread and unchanged, so the next call that reaches it tries
// again.
RegResult RehearsalRegistry::Load(const Handle& where, MemoryKey& key) {
    if (key.loadedIndex != kUnread) {
        return reg::kSuccess;
    }
    std::vector<const MemoryKey*> chain;
    // The root is left out of the chain, as the hive handle stands for it. The chain runs from the
    // key upwards, so it is joined in reverse: App, Software becomes Software\App. For a root
    // itself the path stays empty.
    const MemoryKey* root = &key;
    for (; root->parent != nullptr; root = root->parent) {
        chain.push_back(root);
    }
    const RegKey hive =
        root == &where.store->CurrentUserRoot() ? CurrentUserHive() : LocalMachineHive();
    std::u16string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) {
            path += u'\\';
        }
        path += (*it)->name;
    }

    RegKey opened = nullptr;
    // The view is named so that the read comes from the same tree this store stands for.
    if (const RegResult code =
            below_.OpenKey(hive, path.c_str(), reg::kKeyRead | where.view, &opened);
        code != reg::kSuccess) {
        return code;
    }
    const BelowKey below(below_, opened);

    // Read whole before anything is kept: a key half read would pass for the whole of it.
    std::vector<MemoryValue> values;
    nameBuffer_.resize(reg::kMaxValueNameLength + 1);
    if (dataBuffer_.empty()) {
        dataBuffer_.resize(256);
    }
    // The index moves on only after a value is kept, so that a retry asks for the same one.
    for (std::uint32_t index = 0;;) {
        // Both are set anew on each pass, because the call overwrites them with the lengths it
        // found.
        auto length = static_cast<std::uint32_t>(nameBuffer_.size());
        auto size = static_cast<std::uint32_t>(dataBuffer_.size());
        std::uint32_t type = reg::kTypeNone;
        const RegResult code = below_.EnumValue(below.get(), index, nameBuffer_.data(), &length,
                                                &type, dataBuffer_.data(), &size);
        if (code == reg::kNoMoreItems) {
            break;
        }
        // A 1000-byte value met with a 256-byte buffer grows it to 1000 and is read again. If no
        // larger size is given, the code falls to the error return below instead of looping
        // forever.
        if (code == reg::kMoreData && size > dataBuffer_.size()) {
            dataBuffer_.resize(size);
            continue;  // the same value again, with room for its data
        }
        if (code != reg::kSuccess) {
            return code;
        }
        MemoryValue& value = values.emplace_back();
        value.name.assign(nameBuffer_.data(), length);
        value.type = type;
        value.data.assign(dataBuffer_.data(), dataBuffer_.data() + size);
        ++index;
    }
    std::vector<std::u16string> subkeys;
    // Names are not retried with a larger buffer: any code but success or the end of the list
    // fails the whole load.
    for (std::uint32_t index = 0;; ++index) {
        char16_t name[kKeyNameCapacity];
        std::uint32_t length = kKeyNameCapacity;
        const RegResult code = below_.EnumKey(below.get(), index, name, &length);
        if (code == reg::kNoMoreItems) {
            break;
        }
        if (code != reg::kSuccess) {
            return code;
        }
        subkeys.emplace_back(name, length);
    }

    // No call to the registry below is left that could fail, so the key can now be changed.
    for (MemoryValue& value : values) {
        MemoryValue& kept = SetSortedValue(key, value.name);
        kept.type = value.type;
        kept.data = std::move(value.data);
    }
    for (std::u16string& name : subkeys) {
        auto child = std::make_shared<MemoryKey>();
        child->name = std::move(name);
        // Without this mark the child would pass for a key made here and look empty. Its own
        // values and subkeys are read when Reach comes to it.
        child->loadedIndex = kUnread;
        InsertSortedSubkey(key, std::move(child));
    }
    key.loadedIndex = kRead;
    ++keysRead_;
    return reg::kSuccess;
}

// Loads from the top down, because FindSubkey can find only names that the parent's load brought
// in. Software\App on a hive reads the root, Software and App, less those read before. An error
// code comes only from Load; all else is left to the store.
RegResult RehearsalRegistry::Reach(const Handle& parent, const char16_t* subKey) {
    MemoryKey* key = parent.store->KeyOf(parent.key);
    if (key == nullptr || key->deleted) {
        return reg::kSuccess;  // the store gives the code for that
    }
    if (const RegResult code = Load(parent, *key); code != reg::kSuccess) {
        return code;
    }
    std::u16string_view path = View(subKey);
    if (!path.empty() && path.front() == u'\\') {
        return reg::kSuccess;  // a bad path, refused by the store
    }
    while (!path.empty()) {
        const std::size_t slash = path.find(u'\\');
        const std::u16string_view part = path.substr(0, slash);
        path.remove_prefix(slash == std::u16string_view::npos ? path.size() : slash + 1);
        // A doubled or trailing backslash gives an empty part, which is skipped: a\\b is walked as
        // a, then b.
        if (part.empty()) {
            continue;
        }
        if (part.size() > reg::kMaxKeyNameLength) {
            return reg::kSuccess;
        }
        key = key->FindSubkey(part);
        // Not an error here: the key may be one that CreateKey is about to make.
        if (key == nullptr) {
            return reg::kSuccess;
        }
        if (const RegResult code = Load(parent, *key); code != reg::kSuccess) {
            return code;
        }
    }
    return reg::kSuccess;
}

RegResult RehearsalRegistry::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                                     RegKey* result) {
    Handle from;
    if (!Resolve(parent, access, &from)) {
        return reg::kInvalidHandle;
    }
    if (const RegResult code = Reach(from, subKey); code != reg::kSuccess) {
        return code;
    }
    // Opened into a local, so that *result is left untouched when the store fails and the caller
    // never gets the store's own handle.
    RegKey opened = nullptr;
    if (const RegResult code = from.store->OpenKey(from.key, subKey, access, &opened);
        code != reg::kSuccess) {
        return code;
    }
    *result = NewHandle({from.store, opened, from.view});
    return reg::kSuccess;
}

RegResult RehearsalRegistry::CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                                       std::uint32_t access, RegKey* result,
                                       std::uint32_t* disposition) {
    Handle from;
    if (!Resolve(parent, access, &from)) {
        return reg::kInvalidHandle;
    }
    // Lets the store find a key that exists below, with its contents, rather than make an empty
    // one in its place.
    if (const RegResult code = Reach(from, subKey); code != reg::kSuccess) {
        return code;
    }
    RegKey created = nullptr;
    if (const RegResult code =
            from.store->CreateKey(from.key, subKey, options, access, &created, disposition);
        code != reg::kSuccess) {
        return code;
    }
    *result = NewHandle({from.store, created, from.view});
    return reg::kSuccess;
}

RegResult RehearsalRegistry::CloseKey(RegKey key) {
    if (IsHive(key)) {
        return reg::kSuccess;
    }
    Handle handle;
    if (!Resolve(key, 0, &handle)) {
        return reg::kInvalidHandle;
    }
    // Resolve has just accepted this value, so the slot is in range and in use.
    const std::size_t slot = (reinterpret_cast<std::uintptr_t>(key) - kFirstHandle) / kHandleStep;
    // The slot is freed whatever the store answers below; handle is a copy and still holds the
    // store's handle.
    handles_[slot] = Handle{};
    freeSlots_.push_back(slot);
    --openHandles_;
    return handle.store->CloseKey(handle.key);
}

RegResult RehearsalRegistry::EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                                     std::uint32_t* nameLength) {
    Handle at;
    if (!Resolve(key, 0, &at)) {
        return reg::kInvalidHandle;
    }
    // A null subkey loads just the key behind the handle. The index then counts the subkeys as the
    // run has left them, not as they are below.
    if (const RegResult code = Reach(at, nullptr); code != reg::kSuccess) {
        return code;
    }
    return at.store->EnumKey(at.key, index, name, nameLength);
}

RegResult RehearsalRegistry::EnumValue(RegKey key, std::uint32_t index, char16_t* name,
                                       std::uint32_t* nameLength, std::uint32_t* type,
                                       std::uint8_t* data, std::uint32_t* dataSize) {
    Handle at;
    if (!Resolve(key, 0, &at)) {
        return reg::kInvalidHandle;
    }
    if (const RegResult code = Reach(at, nullptr); code != reg::kSuccess) {
        return code;
    }
    return at.store->EnumValue(at.key, index, name, nameLength, type, data, dataSize);
}

RegResult RehearsalRegistry::QueryValue(RegKey key, const char16_t* name, std::uint32_t* type,
                                        std::uint8_t* data, std::uint32_t* dataSize) {
    Handle at;
    if (!Resolve(key, 0, &at)) {
        return reg::kInvalidHandle;
    }
    if (const RegResult code = Reach(at, nullptr); code != reg::kSuccess) {
        return code;
    }
    return at.store->QueryValue(at.key, name, type, data, dataSize);
}

RegResult RehearsalRegistry::SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                                      const std::uint8_t* data, std::uint32_t dataSize) {
    Handle at;
    if (!Resolve(key, 0, &at)) {
        return reg::kInvalidHandle;
    }
    // The key must be read before it is written: a load that came later would lay the values from
    // below over the new one.
    if (const RegResult code = Reach(at, nullptr); code != reg::kSuccess) {
        return code;
    }
    return at.store->SetValue(at.key, name, type, data, dataSize);
}

RegResult RehearsalRegistry::DeleteKey(RegKey key, const char16_t* subKey,
                                       std::uint32_t viewFlags) {
    Handle at;
    // viewFlags pick the tree only when key is a hive; a handle given out here stays with its own
    // store.
    if (!Resolve(key, viewFlags, &at)) {
        return reg::kInvalidHandle;
    }
    // The key to delete is read too: whether it has subkeys decides the answer.
    if (const RegResult code = Reach(at, subKey); code != reg::kSuccess) {
        return code;
    }
    return at.store->DeleteKey(at.key, subKey, viewFlags);
}

RegResult RehearsalRegistry::DeleteValue(RegKey key, const char16_t* name) {
    Handle at;
    if (!Resolve(key, 0, &at)) {
        return reg::kInvalidHandle;
    }
    // Read first for the same reason as in SetValue: a later load would bring the deleted value
    // back.
    if (const RegResult code = Reach(at, nullptr); code != reg::kSuccess) {
        return code;
    }
    return at.store->DeleteValue(at.key, name);
}

}  // namespace yx::safety
