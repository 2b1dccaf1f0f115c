/*
 * Forwards registry calls to the inner registry after rewriting their paths, so that a 32-bit view
 * of Software in the machine hive lands below Software\Wow6432Node. Opening, creating and deleting
 * take their path from Redirected, which knows the machine hive by its own handle or by membership
 * in machineRoots_. Opens and creates with an empty path add to that set and CloseKey takes
 * handles out, so a handle has to be closed through this class too.
 */
#include "platform/posix/wine_registry_view.h"

#include <algorithm>

#include "common/case_fold.h"

namespace yx::wine {
namespace {

constexpr std::u16string_view kWow64Node = u"Wow6432Node";

// Without a backslash find returns npos, which min cuts to the path's length, so "Software" comes
// back whole.
std::u16string_view FirstPart(std::u16string_view path) {
    return path.substr(0, std::min(path.find(u'\\'), path.size()));
}

}  // namespace

std::u16string WineRegistryView::Redirected(RegKey parent, const char16_t* subKey,
                                            std::uint32_t flags) const {
    const std::u16string_view path = subKey == nullptr ? std::u16string_view{} : subKey;
    bool view32 = bitness_ == ProcessBitness::k32;
    // A view named in the flags outranks the bitness of the process.
    if ((flags & reg::kViewMask) == reg::kWow64View32) {
        view32 = true;
    } else if ((flags & reg::kViewMask) == reg::kWow64View64) {
        view32 = false;
    }
    const bool machineRoot = parent == LocalMachineHive() || machineRoots_.count(parent) != 0;
    if (!view32 || !machineRoot || !EqualsIgnoreCase(FirstPart(path), u"Software")) {
        return std::u16string(path);
    }
    const std::size_t first = FirstPart(path).size();
    std::u16string_view rest = path.substr(first);
    // With the separators dropped, "Software\Foo" is rebuilt as "Software\Wow6432Node\Foo", and
    // plain "Software" as "Software\Wow6432Node" with no trailing backslash.
    while (!rest.empty() && rest.front() == u'\\') {
        rest.remove_prefix(1);
    }
    const std::u16string_view next = FirstPart(rest);
    // A path that already names the node must not get it a second time.
    if (EqualsIgnoreCase(next, kWow64Node) || EqualsIgnoreCase(next, u"Classes")) {
        return std::u16string(path);
    }
    std::u16string result(path.substr(0, first));
    result += u'\\';
    result += kWow64Node;
    if (!rest.empty()) {
        result += u'\\';
        result += rest;
    }
    return result;
}

RegResult WineRegistryView::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                                    RegKey* result) {
    const std::u16string path = Redirected(parent, subKey, access);
    const RegResult code = Inner().OpenKey(parent, path.c_str(), access, result);
    // An empty path yields another handle to the same root, so paths below it need the same
    // redirection.
    if (code == reg::kSuccess && path.empty() &&
        (parent == LocalMachineHive() || machineRoots_.count(parent) != 0)) {
        machineRoots_.insert(*result);
    }
    return code;
}

RegResult WineRegistryView::CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                                      std::uint32_t access, RegKey* result,
                                      std::uint32_t* disposition) {
    const std::u16string path = Redirected(parent, subKey, access);
    const RegResult code =
        Inner().CreateKey(parent, path.c_str(), options, access, result, disposition);
    if (code == reg::kSuccess && path.empty() &&
        (parent == LocalMachineHive() || machineRoots_.count(parent) != 0)) {
        machineRoots_.insert(*result);
    }
    return code;
}

RegResult WineRegistryView::CloseKey(RegKey key) {
    // A handle value left in the set could later stand for another key, whose Software subkey
    // would then be redirected wrongly.
    machineRoots_.erase(key);
    return Inner().CloseKey(key);
}

RegResult WineRegistryView::DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) {
    // Null is passed on as null, since Redirected would turn it into an empty string.
    if (subKey == nullptr) {
        return Inner().DeleteKey(key, subKey, viewFlags);
    }
    const std::u16string path = Redirected(key, subKey, viewFlags);
    return Inner().DeleteKey(key, path.c_str(), viewFlags);
}

}  // namespace yx::wine
