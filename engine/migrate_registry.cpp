// Rebuilds the running release's profile "Migrate" from the catalogue's Root elements and the
// source release's current profile.
#include <string>

#include "engine/key_path.h"
#include "engine/migration_observer.h"
#include "engine/registry_key.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx {
namespace {

constexpr std::uint32_t kNameCapacity = 260;
constexpr char16_t kMigrateProfile[] = u"Migrate";
constexpr std::u16string_view kCommandBarsControls = u"CommandBars-Controls";

// The item bit that gates a Root of this name; 0 for a name the engine does not know.
std::uint32_t RootItem(std::u16string_view name) {
    // The comparison is exact, letter case included: "systemvars" would give 0 and its Root would
    // be passed over.
    if (name == u"SystemVars") {
        return MIG_SYSVARS;
    }
    if (name == u"Aliases") {
        return MIG_ALIASES;
    }
    if (name == u"Accelerators") {
        return MIG_ACCELERATORS;
    }
    if (name == u"CommandBars") {
        // Command bars have no bit of their own here: they are carried when the menu files are
        // chosen.
        return MIG_MENU_FILES;
    }
    return 0;
}

}  // namespace

// Prepares the two profiles, then walks the catalogue's Roots in document order and carries those
// whose item bit is set in m_dwItems. When the preparation fails, the Roots are still stepped
// through but none is carried.
void CMigrateSession::MigrateRegistry() {
    CRegistryKey sourceProfile(m_registry);
    CRegistryKey destinationProfile(m_registry);
    const bool ready = PrepareProfileKeys(sourceProfile, destinationProfile);
    // From here on the paths are relative to the two profiles, which is what reports with
    // KeyScope::kProfile expect. KeyPathScope extends them and cuts them back during the walk, so
    // they have to start empty.
    m_srcKeyPath.clear();
    m_dstKeyPath.clear();

    m_xmlCatalogue.RewindToTop();
    if (m_xmlCatalogue.FindElement(u"Migrate")) {
        while (m_xmlCatalogue.FindChildElement(u"Root")) {
            const std::uint32_t item = RootItem(m_xmlCatalogue.GetChildAttribute(u"name"));
            if (ready && item != 0 && (m_dwItems & item) != 0) {
                if (m_observer != nullptr) {
                    m_observer->OnItemStarted(item);
                }
                // A Root only groups Keys: with topLevel set, neither the profile's own values nor
                // its whole subtree is copied, and each Key's Src and Dest start at the profile
                // itself.
                CarryElement(sourceProfile, destinationProfile, /*topLevel=*/true);
            }
        }
    }

    // Without a fresh profile the only "Migrate" there is an earlier migration's, which must
    // stay as it is: nothing in the running release changes when the preparation failed.
    if (ready) {
        MigratePathSettings();
    }
    sourceProfile.CloseKey();
    destinationProfile.CloseKey();
}

// The source profile is opened before anything in the running release changes, so that a
// current profile that does not exist leaves the running release exactly as it was.
bool CMigrateSession::PrepareProfileKeys(CRegistryKey& sourceProfile,
                                         CRegistryKey& destinationProfile) {
    // On true both profile keys are open and the caller closes them. A release without a Profiles
    // path ends the preparation here, before any key is opened and without a report.
    std::u16string sourcePath = ProfilesKeyPath(m_strSrcRelease);
    std::u16string destinationPath = ProfilesKeyPath(m_strCurRelease);
    if (sourcePath.empty() || destinationPath.empty()) {
        return false;
    }

    CRegistryKey sourceProfiles(m_registry);
    if (const RegResult opened =
            sourceProfiles.OpenKey(CurrentUserHive(), sourcePath.c_str(), reg::kKeyRead);
        !sourceProfiles.IsOpen()) {
        if (m_observer != nullptr) {
            m_observer->OnSourceKeyMissing({KeyScope::kCurrentUser, sourcePath, opened});
        }
        return false;
    }
    std::uint32_t type = reg::kTypeNone;
    std::uint32_t size = 0;
    // The default value of the Profiles key names the current profile. This first query asks only
    // for its type and its size in bytes; a value that exists but is no string is reported as
    // kInvalidData.
    if (const RegResult queried =
            m_registry.QueryValue(sourceProfiles.Handle(), nullptr, &type, nullptr, &size);
        queried != reg::kSuccess || (type != reg::kTypeSz && type != reg::kTypeExpandSz)) {
        if (m_observer != nullptr) {
            m_observer->OnSourceKeyMissing(
                {KeyScope::kCurrentUser, sourcePath,
                 queried != reg::kSuccess ? queried : reg::kInvalidData});
        }
        return false;
    }
    // The size is in bytes and normally includes the terminator: "Work" is stored as 10 bytes,
    // which gives 5 units, and the cut at the first null leaves 4. Without that cut the null would
    // stay inside the path built below. A read that leaves the buffer at its zeros gives an empty
    // name, which is refused.
    std::u16string profileName(size / 2, u'\0');
    std::uint32_t length = static_cast<std::uint32_t>(profileName.size());
    sourceProfiles.ReadString(nullptr, profileName.data(), length);
    profileName.resize(profileName.find(u'\0') == std::u16string::npos ? profileName.size()
                                                                       : profileName.find(u'\0'));
    sourceProfiles.CloseKey();
    // An empty name would make the Profiles key itself the profile and carry every profile.
    if (profileName.empty()) {
        if (m_observer != nullptr) {
            m_observer->OnSourceKeyMissing({KeyScope::kCurrentUser, sourcePath, reg::kInvalidData});
        }
        return false;
    }
    sourcePath += u'\\';
    sourcePath += profileName;
    if (const RegResult opened =
            sourceProfile.OpenKey(CurrentUserHive(), sourcePath.c_str(), reg::kKeyRead);
        !sourceProfile.IsOpen()) {
        if (m_observer != nullptr) {
            m_observer->OnSourceKeyMissing({KeyScope::kCurrentUser, sourcePath, opened});
        }
        return false;
    }

    CRegistryKey destinationProfiles(m_registry);
    // The first change to the running release. Everything that can fail on the source's side has
    // to come before this call.
    if (const RegResult created =
            destinationProfiles.CreateKey(CurrentUserHive(), destinationPath.c_str());
        !destinationProfiles.IsOpen()) {
        if (m_observer != nullptr) {
            m_observer->OnDestinationKeyNotCreated(
                {KeyScope::kCurrentUser, destinationPath, created});
        }
        sourceProfile.CloseKey();
        return false;
    }
    destinationProfiles.WriteString(nullptr, kMigrateProfile);
    destinationPath += u'\\';
    destinationPath += kMigrateProfile;
    // Takes away what an earlier migration left under the same name; its values and subkeys would
    // otherwise stay mixed with those carried now.
    destinationProfiles.DeleteKeyTree(kMigrateProfile);
    destinationProfiles.CloseKey();
    if (const RegResult created =
            destinationProfile.CreateKey(CurrentUserHive(), destinationPath.c_str());
        !destinationProfile.IsOpen()) {
        if (m_observer != nullptr) {
            m_observer->OnDestinationKeyNotCreated(
                {KeyScope::kCurrentUser, destinationPath, created});
        }
        sourceProfile.CloseKey();
        return false;
    }
    return true;
}

// Applies one catalogue element to one pair of open keys. Listed Values replace the copy of all
// values, and listed Keys replace the copy of all subkeys, each independently: an element with one
// Value and no Key carries that value and every subkey, and an element with neither carries the
// whole key. EnterChildElement and LeaveElement must stay paired, since the caller's search for
// the next sibling goes on from the position restored here.
void CMigrateSession::CarryElement(CRegistryKey& source, CRegistryKey& destination, bool topLevel) {
    m_xmlCatalogue.EnterChildElement();
    bool anyValue = false;
    if (!topLevel) {
        CarryValueElements(source, destination, anyValue);
        if (!anyValue) {
            CopyKeyValues(source, destination);
        }
    }

    // Continues after the last Value found: a Key standing before it is not read.
    bool anyKey = false;
    while (m_xmlCatalogue.FindChildElement(u"Key")) {
        // Set for any Key found, even one with an empty Src or a source that turns out to be
        // missing, so that a list that carries nothing does not turn into a copy of the whole
        // subtree.
        anyKey = true;
        const std::u16string src = m_xmlCatalogue.GetChildAttribute(u"Src");
        const std::u16string dest = m_xmlCatalogue.GetChildAttribute(u"Dest");
        // "Pane*" becomes the prefix "Pane"; a lone "*" becomes an empty prefix, which every
        // subkey name matches.
        if (!src.empty() && src.back() == u'*') {
            CarryPrefixPattern(source, destination,
                               std::u16string_view(src).substr(0, src.size() - 1), dest);
        } else if (!src.empty()) {
            // An empty Src would name the parent itself; such a Key cannot be applied.
            CarryKeyPath(source, destination, src, dest);
        }
    }
    if (!anyKey && !topLevel) {
        // The key's own values were dealt with above; copying them again would bring back those
        // that the Value list left out.
        CopyKeyTree(source, destination, /*skipOwnValues=*/true);
    }
    m_xmlCatalogue.LeaveElement();
}

void CMigrateSession::CarryValueElements(CRegistryKey& source, CRegistryKey& destination,
                                         bool& anyValue) {
    while (m_xmlCatalogue.FindChildElement(u"Value")) {
        // Counts the element, not its success: if the listed value is missing in the source, the
        // caller must still not copy all the others. The flag is never cleared here, so the caller
        // has to pass it in as false.
        anyValue = true;
        const std::u16string src = m_xmlCatalogue.GetChildAttribute(u"Src");
        const std::u16string dest = m_xmlCatalogue.GetChildAttribute(u"Dest");
        std::uint32_t type = reg::kTypeNone;
        std::uint32_t size = kValueBufferSize;
        const RegResult read =
            m_registry.QueryValue(source.Handle(), src.c_str(), &type, m_valueBuffer.data(), &size);
        ValueEvent event{m_srcKeyPath, m_dstKeyPath, src, dest, type, size, read};
        if (read != reg::kSuccess) {
            if (m_observer != nullptr) {
                // Only after kMoreData does size hold the bytes the value needs; after other
                // failures it says nothing about the value, so 0 is reported.
                event.size = read == reg::kMoreData ? size : 0;
                m_observer->OnValueSkipped(
                    event, read == reg::kFileNotFound ? ValueSkipReason::kMissing
                           : read == reg::kMoreData   ? ValueSkipReason::kLargerThanBuffer
                                                      : ValueSkipReason::kReadFailed);
            }
            continue;
        }
        // The value keeps its type and bytes and only its name can change, from Src to Dest. The
        // event's code now becomes that of the write.
        event.code = m_registry.SetValue(destination.Handle(), dest.c_str(), type,
                                         m_valueBuffer.data(), size);
        if (m_observer != nullptr) {
            if (event.code == reg::kSuccess) {
                m_observer->OnValueCopied(event);
            } else {
                m_observer->OnValueSkipped(event, ValueSkipReason::kWriteFailed);
            }
        }
    }
}

// Every immediate subkey whose name begins with the prefix, case included, except the one
// named exactly "CommandBars-Controls"; each arrives under destinationPrefix plus the rest of
// its name, whole. The element's own children are not read.
void CMigrateSession::CarryPrefixPattern(CRegistryKey& source, CRegistryKey& destination,
                                         std::u16string_view prefix,
                                         std::u16string_view destinationPrefix) {
    std::u16string destinationName;
    for (std::uint32_t index = 0;; ++index) {
        char16_t name[kNameCapacity];
        std::uint32_t nameLength = kNameCapacity;
        const RegResult listed = m_registry.EnumKey(source.Handle(), index, name, &nameLength);
        if (reg::EnumerationIsOver(listed)) {
            break;
        }
        if (listed != reg::kSuccess) {
            if (m_observer != nullptr) {
                m_observer->OnSourceKeyMissing({KeyScope::kProfile, m_srcKeyPath, listed});
            }
            continue;
        }
        const std::u16string_view subkeyName(name, nameLength);
        if (!subkeyName.starts_with(prefix) || subkeyName == kCommandBarsControls) {
            continue;
        }
        // With the prefix "Tool" and the destination prefix "Bar", the subkey "ToolMain" arrives
        // as "BarMain"; an empty destination prefix would leave "Main".
        destinationName.assign(destinationPrefix);
        destinationName.append(subkeyName.substr(prefix.size()));
        const KeyPathScope sourcePath(m_srcKeyPath, subkeyName);
        const KeyPathScope destinationPath(m_dstKeyPath, destinationName);
        CRegistryKey subkey(m_registry);
        if (const RegResult opened = subkey.OpenKey(source.Handle(), name, reg::kKeyRead);
            !subkey.IsOpen()) {
            if (m_observer != nullptr) {
                m_observer->OnSourceKeyMissing({KeyScope::kProfile, m_srcKeyPath, opened});
            }
            continue;
        }
        CRegistryKey copy(m_registry);
        if (const RegResult created = copy.CreateKey(destination.Handle(), destinationName.c_str());
            !copy.IsOpen()) {
            if (m_observer != nullptr) {
                m_observer->OnDestinationKeyNotCreated({KeyScope::kProfile, m_dstKeyPath, created});
            }
            continue;
        }
        CopyKeyTree(subkey, copy, /*skipOwnValues=*/false);
    }
}

void CMigrateSession::CarryKeyPath(CRegistryKey& source, CRegistryKey& destination,
                                   const std::u16string& src, const std::u16string& dest) {
    // CarryElement and this method call each other once per nested Key. At the limit the Key is
    // passed over with all that stands below it, without a report.
    if (m_nCarryDepth >= kMaxKeyDepth) {
        return;
    }
    const KeyPathScope sourcePath(m_srcKeyPath, src);
    const KeyPathScope destinationPath(m_dstKeyPath, dest);
    CRegistryKey subkey(m_registry);
    // Opened before the destination is created, so a Key whose source is missing leaves nothing
    // behind. Returning here is harmless to the walk, as the element has not been entered yet.
    if (const RegResult opened = subkey.OpenKey(source.Handle(), src.c_str(), reg::kKeyRead);
        !subkey.IsOpen()) {
        if (m_observer != nullptr) {
            m_observer->OnSourceKeyMissing({KeyScope::kProfile, m_srcKeyPath, opened});
        }
        return;
    }
    CRegistryKey copy(m_registry);
    if (const RegResult created = copy.CreateKey(destination.Handle(), dest.c_str());
        !copy.IsOpen()) {
        if (m_observer != nullptr) {
            m_observer->OnDestinationKeyNotCreated({KeyScope::kProfile, m_dstKeyPath, created});
        }
        return;
    }
    ++m_nCarryDepth;
    CarryElement(subkey, copy, /*topLevel=*/false);
    --m_nCarryDepth;
}

}  // namespace yx
