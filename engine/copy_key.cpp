// Value-by-value and whole-subtree copies between two open keys, through the session's one
// value buffer: nothing is allocated per value, and per key only the path kept for reports.
#include <string>

#include "engine/key_path.h"
#include "engine/migration_observer.h"
#include "engine/registry_key.h"
#include "session/migrate_session.h"

namespace yx {
namespace {

// Counts the terminator too, so a name of up to 259 code units fits. The registry limits key names
// to 255, but a value name can be far longer and then fails the read.
constexpr std::uint32_t kNameCapacity = 260;

}  // namespace

// One buffer is enough because each value is written before the next is read. A value that cannot
// be read or written is passed over and the loop goes on, so the destination can end up with fewer
// values than the source; only the observer hears of it.
void CMigrateSession::CopyKeyValues(CRegistryKey& source, CRegistryKey& destination) {
    IRegistry& registry = source.Registry();
    for (std::uint32_t index = 0;; ++index) {
        char16_t name[kNameCapacity];
        // The call overwrites both lengths with what it found, so they start again at full
        // capacity for every index. Otherwise a name of 3 units would leave the next call room for
        // only 3.
        std::uint32_t nameLength = kNameCapacity;
        std::uint32_t type = reg::kTypeNone;
        std::uint32_t size = kValueBufferSize;
        const RegResult read = registry.EnumValue(source.Handle(), index, name, &nameLength, &type,
                                                  m_valueBuffer.data(), &size);
        if (reg::EnumerationIsOver(read)) {
            break;
        }
        if (read != reg::kSuccess) {
            if (m_observer != nullptr) {
                ReportUnreadValue(source, index, read);
            }
            continue;
        }
        const RegResult written = destination.Registry().SetValue(destination.Handle(), name, type,
                                                                  m_valueBuffer.data(), size);
        if (m_observer != nullptr) {
            const std::u16string_view valueName(name, nameLength);
            const ValueEvent event{m_srcKeyPath, m_dstKeyPath, valueName, valueName,
                                   type,         size,         written};
            if (written == reg::kSuccess) {
                m_observer->OnValueCopied(event);
            } else {
                m_observer->OnValueSkipped(event, ValueSkipReason::kWriteFailed);
            }
        }
    }
}

// Asks once more, without a data buffer, so that the report can say which value was passed
// over and why. Only made when someone listens, so the copy itself stays as specified.
void CMigrateSession::ReportUnreadValue(CRegistryKey& source, std::uint32_t index, RegResult code) {
    IRegistry& registry = source.Registry();
    char16_t name[kNameCapacity];
    std::uint32_t nameLength = kNameCapacity;
    std::uint32_t type = reg::kTypeNone;
    std::uint32_t size = 0;
    // With no data buffer, size comes back as the bytes the value needs. Success therefore means
    // the name fits and the first read failed over the data, while kMoreData can only be about the
    // name.
    const RegResult probe =
        registry.EnumValue(source.Handle(), index, name, &nameLength, &type, nullptr, &size);
    // Carries the code of the read that failed, not the result of this probe.
    ValueEvent event{m_srcKeyPath, m_dstKeyPath, {}, {}, type, size, code};
    if (probe == reg::kSuccess) {
        event.sourceName = event.destinationName = std::u16string_view(name, nameLength);
        m_observer->OnValueSkipped(event, size > kValueBufferSize
                                              ? ValueSkipReason::kLargerThanBuffer
                                              : ValueSkipReason::kReadFailed);
        return;
    }
    if (probe == reg::kMoreData) {
        // The name alone does not fit: read it with room for the longest name there is.
        std::u16string longName(reg::kMaxValueNameLength + 1, u'\0');
        std::uint32_t longLength = reg::kMaxValueNameLength + 1;
        size = 0;
        event.type = reg::kTypeNone;
        // If this fails as well, the report still goes out, with empty names and the same reason.
        if (registry.EnumValue(source.Handle(), index, longName.data(), &longLength, &event.type,
                               nullptr, &size) == reg::kSuccess) {
            longName.resize(longLength);
            event.sourceName = event.destinationName = longName;
            event.size = size;
        }
        m_observer->OnValueSkipped(event, ValueSkipReason::kNameTooLong);
        return;
    }
    m_observer->OnValueSkipped(event, ValueSkipReason::kReadFailed);
}

void CMigrateSession::CopyKeyTree(CRegistryKey& source, CRegistryKey& destination,
                                  bool skipOwnValues) {
    CopyKeyTreeAt(source, destination, skipOwnValues, 0);
}

// skipOwnValues holds for the top key only, as the recursion passes false. A key at depth
// kMaxKeyDepth still gets its values but its subkeys are not visited, which bounds the recursion
// and the keys held open, two for each level.
void CMigrateSession::CopyKeyTreeAt(CRegistryKey& source, CRegistryKey& destination,
                                    bool skipOwnValues, int depth) {
    if (!skipOwnValues) {
        CopyKeyValues(source, destination);
    }
    if (depth >= kMaxKeyDepth) {
        return;
    }
    IRegistry& registry = source.Registry();
    for (std::uint32_t index = 0;; ++index) {
        char16_t name[kNameCapacity];
        std::uint32_t nameLength = kNameCapacity;
        const RegResult listed = registry.EnumKey(source.Handle(), index, name, &nameLength);
        if (reg::EnumerationIsOver(listed)) {
            break;
        }
        if (listed != reg::kSuccess) {
            if (m_observer != nullptr) {
                m_observer->OnSourceKeyMissing({KeyScope::kProfile, m_srcKeyPath, listed});
            }
            continue;
        }
        // Both paths are extended before the open, so that a failure is reported under the
        // subkey's own path. Leaving the pass, also by continue, cuts them back to the parent's.
        const KeyPathScope sourcePath(m_srcKeyPath, {name, nameLength});
        const KeyPathScope destinationPath(m_dstKeyPath, {name, nameLength});
        CRegistryKey subkey(registry);
        // The source is opened first, so that a subkey that cannot be read leaves no empty key in
        // the destination.
        if (const RegResult opened = subkey.OpenKey(source.Handle(), name, reg::kKeyRead);
            !subkey.IsOpen()) {
            if (m_observer != nullptr) {
                m_observer->OnSourceKeyMissing({KeyScope::kProfile, m_srcKeyPath, opened});
            }
            continue;
        }
        CRegistryKey copy(destination.Registry());
        if (const RegResult created = copy.CreateKey(destination.Handle(), name); !copy.IsOpen()) {
            if (m_observer != nullptr) {
                m_observer->OnDestinationKeyNotCreated({KeyScope::kProfile, m_dstKeyPath, created});
            }
            continue;
        }
        CopyKeyTreeAt(subkey, copy, /*skipOwnValues=*/false, depth + 1);
    }
}

}  // namespace yx
