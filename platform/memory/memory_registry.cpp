/*
 * Keeps a registry in memory as two trees of keys and answers the IRegistry calls on them with
 * registry result codes. A call turns its handle into a key through Lookup, checks its arguments,
 * walks the path with Child or FindSubkey, then reads or changes the key's lists. Those lists are
 * searched by LowerBound, so additions go through InsertSortedSubkey or SetSortedValue, which keep
 * the order and count the change. An open handle shares ownership of its key, so a deleted key
 * lives on, marked, until its last handle closes. Nothing here locks, and even a lookup writes
 * lastFound, so calls from several threads must be serialised by the caller.
 */
#include "platform/memory/memory_registry.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/case_fold.h"

namespace yx {
namespace {

// SetValue and DeleteValue ask for this bit in the access a handle was opened with.
constexpr std::uint32_t kKeySetValue = 0x0002;
constexpr std::uint32_t kKeyCreateSubKey = 0x0004;
constexpr std::uint32_t kAllAccess = 0xF003F;

// A string_view must not be built from a null pointer. Null becomes the empty name instead, which
// means the default value for a value call and the handle's own key for OpenKey and CreateKey.
std::u16string_view View(const char16_t* text) {
    return text == nullptr ? std::u16string_view{} : std::u16string_view{text};
}

bool IsStringType(std::uint32_t type) {
    return type == reg::kTypeSz || type == reg::kTypeExpandSz || type == reg::kTypeMultiSz;
}

// Calls each with the names of "A\B\C" in turn, stopping when it returns false. A trailing
// backslash or an empty middle part is accepted; a leading backslash is not, nor a name too
// long, whichever part it is: the path is checked whole before the first call.
template <typename Each>
RegResult ForEachPart(std::u16string_view path, Each each) {
    if (!path.empty() && path.front() == u'\\') {
        return reg::kBadPathname;
    }
    // For "A\B\" the steps get "A" (0 to 1) and "B" (2 to 3); at start 4, the end of the path, the
    // part is empty and skipped, and start 5 ends the loop. An empty path calls no step at all, so
    // it stands for the key the walk began at.
    const auto walk = [&path](auto step) {
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find(u'\\', start);
            if (end == std::u16string_view::npos) {
                end = path.size();
            }
            if (end > start && !step(path.substr(start, end - start))) {
                return false;
            }
            start = end + 1;
        }
        return true;
    };
    if (!walk([](std::u16string_view part) { return part.size() <= reg::kMaxKeyNameLength; })) {
        return reg::kNameTooLong;
    }
    // The result is dropped on purpose: a callback that stops early is no path error, and OpenKey
    // tells by its own null pointer that a part was missing.
    walk(each);
    return reg::kSuccess;
}

// Splits "A\B\C" into its names, by the rules of ForEachPart.
RegResult SplitPath(std::u16string_view path, std::vector<std::u16string_view>* parts) {
    // The parts are views into path, so they last only as long as the caller's string. A refused
    // path adds none of them.
    return ForEachPart(path, [parts](std::u16string_view part) {
        parts->push_back(part);
        return true;
    });
}

// Returns the first item whose name is not below the given one, ignoring case, or the end; the
// caller must still compare to know whether it is a match. The items must already be sorted by
// CompareIgnoreCase, and the result is valid only until the list changes.
template <typename T, typename NameOf>
auto LowerBound(T& items, std::u16string_view name, NameOf nameOf) {
    // A copy writes names in the order it enumerates them and a tree deletion takes the first
    // subkey again and again: both ends are found with one comparison, so that neither grows
    // faster than the number of keys.
    if (items.empty() || CompareIgnoreCase(nameOf(items.back()), name) < 0) {
        return items.end();
    }
    if (CompareIgnoreCase(nameOf(items.front()), name) >= 0) {
        return items.begin();
    }
    return std::lower_bound(items.begin(), items.end(), name, [&](const auto& item, auto n) {
        return CompareIgnoreCase(nameOf(item), n) < 0;
    });
}

const std::u16string& SubkeyName(const std::shared_ptr<MemoryKey>& key) { return key->name; }
const std::u16string& ValueName(const MemoryValue& value) { return value.name; }

// Copies a name into a caller's buffer by the registry's rules: no room for the NUL gives 234
// and leaves buffer and size untouched.
RegResult CopyName(const std::u16string& source, char16_t* name, std::uint32_t* nameLength) {
    if (name == nullptr || nameLength == nullptr) {
        return reg::kInvalidParameter;
    }
    // The size passed in counts the NUL and the one handed back does not: "Run" needs room for 4
    // characters and returns 3.
    if (source.size() + 1 > *nameLength) {
        return reg::kMoreData;
    }
    std::copy(source.begin(), source.end(), name);
    name[source.size()] = u'\0';
    *nameLength = static_cast<std::uint32_t>(source.size());
    return reg::kSuccess;
}

// Hands out a value's type and data by RegQueryValueExW's rules.
RegResult CopyData(const MemoryValue& value, std::uint32_t* type, std::uint8_t* data,
                   std::uint32_t* dataSize) {
    // With no data buffer this is a size query: type and size are filled in and the call succeeds.
    // With a buffer too small, the size needed and the type are given with kMoreData, and no byte
    // is copied.
    if (data != nullptr && dataSize == nullptr) {
        return reg::kInvalidParameter;
    }
    const auto size = static_cast<std::uint32_t>(value.data.size());
    if (data != nullptr && *dataSize < size) {
        *dataSize = size;
        if (type != nullptr) {
            *type = value.type;
        }
        return reg::kMoreData;
    }
    if (data != nullptr) {
        // Read before dataSize is overwritten with the value's size, as the test for the extra NUL
        // needs the buffer's own size.
        const std::uint32_t capacity = *dataSize;
        if (size > 0) {
            std::memcpy(data, value.data.data(), size);
        }
        // Like Windows, an uncounted NUL follows string data where the buffer has room.
        if (IsStringType(value.type) && capacity >= size + 2) {
            // With 6 bytes of string data in a buffer of 8, bytes 6 and 7 become zero and the size
            // reported stays 6. A buffer of 7 gets no extra NUL.
            data[size] = 0;
            data[size + 1] = 0;
        }
    }
    if (dataSize != nullptr) {
        *dataSize = size;
    }
    if (type != nullptr) {
        *type = value.type;
    }
    return reg::kSuccess;
}

// The owning pointer of a subkey, so that a handle keeps the key alive after a delete; null
// when there is none of that name.
const std::shared_ptr<MemoryKey>* Child(const MemoryKey& key, std::u16string_view name) {
    const auto& list = key.subkeys;
    // The one found last, then the one after it: walks over a key's subkeys go in order.
    for (std::size_t at = key.lastFound; at < list.size() && at <= key.lastFound + 1; ++at) {
        // lastFound is a hint that inserts and deletes do not correct, so it is checked against
        // the list's size and the name is compared before it is believed. With lastFound 4,
        // entries 4 and 5 are tried. Comparing lengths first spares most wrong guesses the case
        // folding.
        const auto& hinted = list[at];
        if (hinted->name.size() == name.size() && CompareIgnoreCase(hinted->name, name) == 0) {
            key.lastFound = static_cast<std::uint32_t>(at);
            return &hinted;
        }
    }
    // A copy opens again the key it made last.
    if (list.empty()) {
        return nullptr;
    }
    // The last subkey also settles a name that sorts after all of them: it cannot exist, so a copy
    // adding keys in order learns this without a binary search.
    const int last = CompareIgnoreCase(list[list.size() - 1]->name, name);
    if (last <= 0) {
        if (last < 0) {
            return nullptr;
        }
        key.lastFound = static_cast<std::uint32_t>(list.size() - 1);
        return &list[list.size() - 1];
    }
    auto& mutableList = const_cast<FrontVector<std::shared_ptr<MemoryKey>>&>(list);
    auto it = LowerBound(mutableList, name, SubkeyName);
    if (it != mutableList.end() && CompareIgnoreCase((*it)->name, name) == 0) {
        key.lastFound = static_cast<std::uint32_t>(it - mutableList.begin());
        return &*it;
    }
    return nullptr;
}

// The mark is what lets Lookup answer kKeyDeleted for handles that still hold the key. DeleteKey
// refuses keys with subkeys, so from there the recursion marks a single key.
void MarkDeleted(MemoryKey& key) {
    key.deleted = true;
    for (auto& child : key.subkeys) {
        MarkDeleted(*child);
    }
}

}  // namespace

MemoryKey::~MemoryKey() {
    // The children are moved out, not copied, so that a use count of 1 below means that no one but
    // this loop holds the key.
    std::vector<std::shared_ptr<MemoryKey>> pending(std::make_move_iterator(subkeys.begin()),
                                                    std::make_move_iterator(subkeys.end()));
    subkeys.clear();
    while (!pending.empty()) {
        std::shared_ptr<MemoryKey> key = std::move(pending.back());
        pending.pop_back();
        // A key that an open handle still holds keeps its subtree for that handle.
        if (key.use_count() == 1) {
            // Once its children are in pending, the key's own destructor finds an empty list. A
            // chain of 100000 keys is thus released one by one in this loop, with no nesting that
            // grows with the depth.
            for (auto& child : key->subkeys) {
                pending.push_back(std::move(child));
            }
            key->subkeys.clear();
        }
    }
}

// The pointer is borrowed from the tree. A caller that needs the key to outlive a delete has to
// hold a shared pointer, as a handle does.
MemoryKey* MemoryKey::FindSubkey(std::u16string_view subkeyName) const {
    const std::shared_ptr<MemoryKey>* child = Child(*this, subkeyName);
    return child == nullptr ? nullptr : child->get();
}

// An empty name finds the default value. The pointer goes into the values vector, so adding or
// removing a value of this key invalidates it.
const MemoryValue* MemoryKey::FindValue(std::u16string_view valueName) const {
    auto& list = const_cast<std::vector<MemoryValue>&>(values);
    auto it = LowerBound(list, valueName, ValueName);
    if (it != list.end() && CompareIgnoreCase(it->name, valueName) == 0) {
        return &*it;
    }
    return nullptr;
}

// Does not look for a subkey of the same name: the caller makes sure there is none, as CreateKey
// does by its walk, or the lookups would find just one of the two.
void InsertSortedSubkey(MemoryKey& parent, std::shared_ptr<MemoryKey> child) {
    child->parent = &parent;
    auto it = LowerBound(parent.subkeys, child->name, SubkeyName);
    parent.subkeys.insert(it, std::move(child));
    ++parent.changeCount;
}

// Gives the value of that name, adding one with no data and type kTypeNone when there is none, for
// the caller to fill in. An existing value keeps its old spelling, and the change is counted
// either way since a write is to follow. The reference lasts until the key's values are next added
// to or removed.
MemoryValue& SetSortedValue(MemoryKey& key, std::u16string_view name) {
    ++key.changeCount;
    // Copies write values in the order they enumerate, so most new names go at the end.
    if (key.values.empty() || CompareIgnoreCase(key.values.back().name, name) < 0) {
        MemoryValue value;
        value.name = std::u16string(name);
        return key.values.emplace_back(std::move(value));
    }
    auto it = LowerBound(key.values, name, ValueName);
    if (it != key.values.end() && CompareIgnoreCase(it->name, name) == 0) {
        return *it;
    }
    MemoryValue value;
    value.name = std::u16string(name);
    return *key.values.insert(it, std::move(value));
}

MemoryRegistry::MemoryRegistry()
    : currentUser_(std::make_shared<MemoryKey>()), localMachine_(std::make_shared<MemoryKey>()) {
    // The hives' handles live outside the slot table, so they are not counted as open and cannot
    // be closed. Their keys have no parent, by which DeleteKey knows a hive.
    currentUserHandle_ = Handle{currentUser_, kAllAccess};
    localMachineHandle_ = Handle{localMachine_, kAllAccess};
}

MemoryRegistry::~MemoryRegistry() = default;

namespace {

// Slot 0 is handle 0x1000, slot 1 is 0x1004 and slot 3 is 0x100C. Slot and NewHandle must use the
// same two numbers, being each other's inverse.
constexpr std::uintptr_t kFirstHandle = 0x1000;
constexpr std::uintptr_t kHandleStep = 4;

}  // namespace

MemoryRegistry::Handle* MemoryRegistry::Slot(RegKey key) {
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    // The lower bound is tested first because the subtraction is unsigned and would wrap. A value
    // between two steps, such as 0x1006, names no slot.
    if (value < kFirstHandle || (value - kFirstHandle) % kHandleStep != 0) {
        return nullptr;
    }
    const std::size_t slot = (value - kFirstHandle) / kHandleStep;
    // A closed slot stays in the table with a null key, so a handle used after its close is
    // refused until NewHandle gives the slot out again.
    if (slot >= handleSlots_.size() || handleSlots_[slot].key == nullptr) {
        return nullptr;
    }
    return &handleSlots_[slot];
}

MemoryKey* MemoryRegistry::KeyOf(RegKey key) {
    if (key == CurrentUserHive()) {
        return currentUser_.get();
    }
    if (key == LocalMachineHive()) {
        return localMachine_.get();
    }
    Handle* handle = Slot(key);
    return handle == nullptr ? nullptr : handle->key.get();
}

// Sets error only when it returns null. The pointer may go into handleSlots_, which NewHandle can
// reallocate, so it must not be used after a new handle is made.
MemoryRegistry::Handle* MemoryRegistry::Lookup(RegKey key, RegResult* error) {
    Handle* handle = nullptr;
    if (key == CurrentUserHive()) {
        handle = &currentUserHandle_;
    } else if (key == LocalMachineHive()) {
        handle = &localMachineHandle_;
    } else {
        handle = Slot(key);
        if (handle == nullptr) {
            *error = reg::kInvalidHandle;
            return nullptr;
        }
    }
    if (handle->key->deleted) {
        *error = reg::kKeyDeleted;
        return nullptr;
    }
    return handle;
}

// The key is taken by value because OpenKey with an empty path passes the pointer stored in a slot
// of this table, and growing the table moves its slots. The most recently closed slot is reused
// first.
RegKey MemoryRegistry::NewHandle(std::shared_ptr<MemoryKey> key, std::uint32_t access) {
    std::size_t slot = handleSlots_.size();
    if (freeSlots_.empty()) {
        handleSlots_.emplace_back();
    } else {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    }
    handleSlots_[slot] = Handle{std::move(key), access};
    ++openHandles_;
    return reinterpret_cast<RegKey>(kFirstHandle + slot * kHandleStep);
}

RegResult MemoryRegistry::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                                  RegKey* result) {
    RegResult error = reg::kSuccess;
    Handle* handle = Lookup(parent, &error);
    if (handle == nullptr) {
        return error;
    }
    if (result == nullptr) {
        return reg::kInvalidParameter;
    }
    // Walked without touching the keys' counts: only the key reached gets a handle.
    const std::shared_ptr<MemoryKey>* current = &handle->key;
    const RegResult split = ForEachPart(View(subKey), [&current](std::u16string_view part) {
        // Child's null ends the walk at once, so the null pointer is not followed for the next
        // part.
        current = Child(**current, part);
        return current != nullptr;
    });
    if (split != reg::kSuccess) {
        return split;
    }
    if (current == nullptr) {
        return reg::kFileNotFound;
    }
    *result = NewHandle(*current, access);
    return reg::kSuccess;
}

RegResult MemoryRegistry::CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t,
                                    std::uint32_t access, RegKey* result,
                                    std::uint32_t* disposition) {
    RegResult error = reg::kSuccess;
    Handle* handle = Lookup(parent, &error);
    if (handle == nullptr) {
        return error;
    }
    if (result == nullptr) {
        return reg::kInvalidParameter;
    }
    // The path is split and checked whole before the tree is touched, so a name too long in the
    // last part creates none of the parts before it.
    std::vector<std::u16string_view> parts;
    if (RegResult split = SplitPath(View(subKey), &parts); split != reg::kSuccess) {
        return split;
    }
    // Find how much of the path exists before creating anything, so that a refused create
    // leaves the store as it was.
    std::shared_ptr<MemoryKey> current = handle->key;
    // For "A\B\C" with only A present, existing ends at 1, current is A, and the loop below adds B
    // and C.
    std::size_t existing = 0;
    for (; existing < parts.size(); ++existing) {
        const std::shared_ptr<MemoryKey>* next = Child(*current, parts[existing]);
        if (next == nullptr) {
            break;
        }
        current = *next;
    }
    const bool creates = existing < parts.size();
    // The handle's right to create subkeys is asked for only when the first missing part would go
    // directly under the handle's own key. Opening a path that exists does not need it.
    if (creates && existing == 0 && (handle->access & kKeyCreateSubKey) == 0) {
        return reg::kAccessDenied;
    }
    for (std::size_t i = existing; i < parts.size(); ++i) {
        auto child = std::make_shared<MemoryKey>();
        child->name = std::u16string(parts[i]);
        InsertSortedSubkey(*current, child);
        current = std::move(child);
    }
    if (disposition != nullptr) {
        *disposition = creates ? reg::kCreatedNewKey : reg::kOpenedExistingKey;
    }
    *result = NewHandle(std::move(current), access);
    return reg::kSuccess;
}

RegResult MemoryRegistry::CloseKey(RegKey key) {
    if (key == CurrentUserHive() || key == LocalMachineHive()) {
        return reg::kSuccess;
    }
    // Slot is used and not Lookup, which refuses deleted keys: a handle to a deleted key must
    // still be closable, and clearing it here may free that key.
    Handle* handle = Slot(key);
    if (handle == nullptr) {
        return reg::kInvalidHandle;
    }
    *handle = Handle{};
    freeSlots_.push_back(static_cast<std::size_t>(handle - handleSlots_.data()));
    --openHandles_;
    return reg::kSuccess;
}

RegResult MemoryRegistry::EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                                  std::uint32_t* nameLength) {
    RegResult error = reg::kSuccess;
    Handle* handle = Lookup(key, &error);
    if (handle == nullptr) {
        return error;
    }
    const auto& subkeys = handle->key->subkeys;
    // The index is a position in the list as it is now. After a delete the later subkeys move down
    // by one, so a loop that deletes as it goes asks for index 0 each time.
    if (index >= subkeys.size()) {
        return reg::kNoMoreItems;
    }
    return CopyName(subkeys[index]->name, name, nameLength);
}

RegResult MemoryRegistry::EnumValue(RegKey key, std::uint32_t index, char16_t* name,
                                    std::uint32_t* nameLength, std::uint32_t* type,
                                    std::uint8_t* data, std::uint32_t* dataSize) {
    RegResult error = reg::kSuccess;
    Handle* handle = Lookup(key, &error);
    if (handle == nullptr) {
        return error;
    }
    const auto& values = handle->key->values;
    if (index >= values.size()) {
        return reg::kNoMoreItems;
    }
    const MemoryValue& value = values[index];
    // The name and data buffers are both checked before either is written, so a data buffer too
    // small leaves the name untouched. Once these tests pass, the two copies at the end cannot
    // fail.
    if (name == nullptr || nameLength == nullptr) {
        return reg::kInvalidParameter;
    }
    if (value.name.size() + 1 > *nameLength) {
        return reg::kMoreData;
    }
    if (data != nullptr && dataSize == nullptr) {
        return reg::kInvalidParameter;
    }
    if (data != nullptr && *dataSize < value.data.size()) {
        *dataSize = static_cast<std::uint32_t>(value.data.size());
        return reg::kMoreData;
    }
    CopyName(value.name, name, nameLength);
    return CopyData(value, type, data, dataSize);
}

RegResult MemoryRegistry::QueryValue(RegKey key, const char16_t* name, std::uint32_t* type,
                                     std::uint8_t* data, std::uint32_t* dataSize) {
    RegResult error = reg::kSuccess;
    Handle* handle = Lookup(key, &error);
    if (handle == nullptr) {
        return error;
    }
    // Tested before the lookup, so a buffer without a size is an invalid parameter even when the
    // value does not exist.
    if (data != nullptr && dataSize == nullptr) {
        return reg::kInvalidParameter;
    }
    const MemoryValue* value = handle->key->FindValue(View(name));
    if (value == nullptr) {
        // Wine sets only a size query to 0; with a buffer given the size stays as it was.
        if (data == nullptr && dataSize != nullptr) {
            *dataSize = 0;
        }
        return reg::kFileNotFound;
    }
    return CopyData(*value, type, data, dataSize);
}

RegResult MemoryRegistry::SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                                   const std::uint8_t* data, std::uint32_t dataSize) {
    RegResult error = reg::kSuccess;
    Handle* handle = Lookup(key, &error);
    if (handle == nullptr) {
        return error;
    }
    // All refusals come before SetSortedValue, which adds the value and counts a change; one made
    // later would leave an empty value behind.
    if ((handle->access & kKeySetValue) == 0) {
        return reg::kAccessDenied;
    }
    if (data == nullptr && dataSize != 0) {
        return reg::kInvalidParameter;
    }
    const std::u16string_view valueName = View(name);
    if (valueName.size() > reg::kMaxValueNameLength) {
        return reg::kNameTooLong;
    }
    MemoryValue& value = SetSortedValue(*handle->key, valueName);
    value.type = type;
    value.data.assign(data, data + dataSize);
    return reg::kSuccess;
}

RegResult MemoryRegistry::DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t) {
    RegResult error = reg::kSuccess;
    Handle* handle = Lookup(key, &error);
    if (handle == nullptr) {
        return error;
    }
    if (subKey == nullptr) {
        return reg::kInvalidParameter;
    }
    std::vector<std::u16string_view> parts;
    if (RegResult split = SplitPath(View(subKey), &parts); split != reg::kSuccess) {
        return split;
    }
    // With an empty path the target is the handle's own key, while a null path was refused above.
    MemoryKey* target = handle->key.get();
    for (auto part : parts) {
        target = target->FindSubkey(part);
        if (target == nullptr) {
            return reg::kFileNotFound;
        }
    }
    if (target->parent == nullptr) {
        return reg::kAccessDenied;  // a hive itself
    }
    // A tree therefore has to be deleted from its leaves up. It also means that a key still in the
    // tree never loses its parent to a delete, so the raw parent pointer holds.
    if (!target->subkeys.empty()) {
        return reg::kAccessDenied;
    }
    // Taken before the erase, which frees the target when no handle holds it; target must not be
    // used after that.
    MemoryKey& parent = *target->parent;
    // Finds the target itself, as names are unique within a parent. It is marked while the list
    // still owns it, so that handles left open see the deletion.
    auto it = LowerBound(parent.subkeys, target->name, SubkeyName);
    MarkDeleted(**it);
    parent.subkeys.erase(it);
    ++parent.changeCount;
    return reg::kSuccess;
}

RegResult MemoryRegistry::DeleteValue(RegKey key, const char16_t* name) {
    RegResult error = reg::kSuccess;
    Handle* handle = Lookup(key, &error);
    if (handle == nullptr) {
        return error;
    }
    if ((handle->access & kKeySetValue) == 0) {
        return reg::kAccessDenied;
    }
    MemoryKey& target = *handle->key;
    const MemoryValue* value = target.FindValue(View(name));
    if (value == nullptr) {
        return reg::kFileNotFound;
    }
    // FindValue's pointer is turned into a position in the vector. The erase moves the later
    // values down, so the pointer is of no use afterwards.
    target.values.erase(target.values.begin() + (value - target.values.data()));
    ++target.changeCount;
    return reg::kSuccess;
}

}  // namespace yx
