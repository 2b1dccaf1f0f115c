#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/forwarding_registry.h"
#include "platform/registry.h"
#include "safety/covered_keys.h"
#include "safety/journal_sink.h"
#include "safety/key_places.h"

namespace yx::safety {

// What a change gets when it cannot be made safely.
namespace refused {
// The journal could not take the key's earlier state, or cannot take more: ERROR_WRITE_FAULT,
// what Windows gives for a write that its device cannot take.
inline constexpr RegResult kJournalUnwritable = reg::kWriteFault;
// Through a handle this registry did not open, whose key it cannot name, or after the run's
// end was recorded: ERROR_ACCESS_DENIED.
inline constexpr RegResult kUntracked = reg::kAccessDenied;
}  // namespace refused

// Passes every call through to the registry below, and before the first change of a key (a
// value set or deleted, a key created or deleted) writes what the key held to the journal and
// makes it durable: on the real registry every write lands at once, and an undo can then give
// back whatever a run changed, even one killed between two writes.
//
// The journal's entries, one JSON object a line:
//   {"key":P,"hive":"HKCU"|"HKLM","before":<the key's values, or null where it did not exist>}
//   {"subtree":P,"hive":…}   below P, a key that no "key" entry names did not exist
//   {"keyAfter":P,"hive":…,"existsAfter":bool,"after":<digest>}   at the end, one a key
//   {"keysAfter":N}          the end: the N "keyAfter" entries before it are all of them
// P is the path below the hive, UTF-8, its components joined by one backslash.
//
// A key made outside the covered trees costs one commit, and becomes a covered tree of its
// own: nothing below a missing key was there before. A change through a handle this registry
// did not open is refused: it could not be undone. While the journal is not recording, every
// change is passed on as it comes and nothing is noted: the first change of a key once it
// records notes what the key holds then. Keys go by the path the caller names, as
// the registry journal's do: a WOW64 view asked for in an access mask is not told apart.
class WriteAheadRegistry final : public ForwardingRegistry {
  public:
    WriteAheadRegistry(IRegistry& inner, IJournalSink& journal)
        : ForwardingRegistry(inner), m_journal(journal) {}

    // Writes what the key at path and every key below it hold now, then that nothing else
    // below it existed, in one commit: the changes below it need no more. A run covers the
    // trees it will rewrite before it starts, so that a profile of ten thousand keys costs a
    // flush, not ten thousand. A path that does not exist is covered from the first key
    // missing on the way to it. False when the tree cannot be read (nothing is written then)
    // or the journal fails.
    bool CoverSubtree(RegKey hive, std::u16string_view path);

    // At the end of the run: for every key it changed or covered, and every key now below a
    // covered tree, whether it exists and its digest, then the end, in one commit. What an
    // undo compares before it puts a key back; no change is passed on after it. A key the run
    // made below a covered tree is told from what it put there, without a read; the others
    // are read, and the trees walked where the run met a key that its changes do not explain.
    bool RecordKeysAfter();

    // The journal failed once: nothing that needs a new entry is passed on any more.
    bool JournalFailed() const { return m_failed; }

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override;
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult CloseKey(RegKey key) override;
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override;
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override;
    RegResult DeleteValue(RegKey key, const char16_t* name) override;

  private:
    // Where a handle opened through this registry leads.
    struct Place {
        RegKey hive = nullptr;
        std::u16string path;
        bool covered = false;  // at or below a covered tree
        bool checked = false;  // covered is known; found on the handle's first change
        bool noted = false;    // its key's earlier state is in the journal
        std::size_t node = CoveredKeys::kNone;  // its key among m_keys, once looked up
        bool nodeKnown = false;
    };
    struct Noted {
        RegKey hive;
        std::u16string path;
    };

    // The place of parent\subKey; nothing for a handle this registry did not open.
    bool PlaceOf(RegKey parent, const char16_t* subKey, Place* place) const;
    // Whether a change of the key at place may go on: its earlier state is in the journal,
    // written now if it was not. A code to refuse it with otherwise.
    RegResult Prepare(Place& place);
    // The same for a change of the values of the key behind an open handle; tracked is its
    // place, or hive filled in for a hive's own handle.
    RegResult PrepareValueChange(RegKey key, Place** tracked, Place* hive);
    // The entry for one key that exists, then a commit.
    RegResult NoteOne(RegKey hive, const std::u16string& path);
    // The first key missing on the way to path (empty when path exists), or why it cannot be
    // told.
    RegResult FirstMissing(RegKey hive, const std::u16string& path, std::u16string* missing);
    // The entries that a missing key did not exist, nor anything below it, then a commit.
    RegResult NoteMissing(RegKey hive, const std::u16string& path);
    bool Append(const std::string& line);
    bool Commit();
    // Records that everything at and below path is in the journal, for the handles already
    // open there too.
    void MarkCovered(RegKey hive, const std::u16string& path);
    void Remember(RegKey hive, const std::u16string& path);
    bool IsNoted(RegKey hive, std::u16string_view path) const;
    bool IsCovered(Place& place) const;
    // The key of a covered place among m_keys; kNone, and the record unsure, for one they
    // do not know.
    std::size_t NodeOf(Place& place);
    // What a change that reached the registry (or was refused) did below a covered tree.
    void KeepTrack(Place& place, RegResult code, const char16_t* name, std::uint32_t type,
                   const std::uint8_t* data, std::uint32_t dataSize, bool deleted);
    void KeepTrackOfCreate(const Place& place, std::uint32_t disposition);
    // The keyAfter entries by walking the covered trees, for a record of them that is unsure.
    bool WalkKeysAfter(std::vector<std::string>& lines, std::vector<bool>& listed);

    IJournalSink& m_journal;
    std::unordered_map<RegKey, Place> m_handles;
    KeySubtrees m_covered;
    CoveredKeys m_keys;  // below the covered trees, as the run changes them
    std::vector<Noted> m_coveredRoots;
    // Every key whose earlier state is in the journal, in order, and their folded places.
    std::vector<Noted> m_noted;
    std::unordered_map<std::u16string, std::size_t> m_notedIndex;
    bool m_failed = false;
    bool m_ended = false;
};

}  // namespace yx::safety
