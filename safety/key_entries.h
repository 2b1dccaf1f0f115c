#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/registry.h"
#include "safety/kept_key.h"
#include "safety/key_places.h"
#include "safety/manifest_json.h"

namespace yx::safety {

// Reads back the entries a WriteAheadRegistry wrote ("key", "subtree", "keyAfter",
// "keysAfter"), given one by one in their order among a manifest's other entries, and says
// which keys an undo puts back.
class KeyEntries {
  public:
    // Whether the entry is of these kinds; the rest are a backup's other entries. A "key"
    // entry that tells what the key held after as well is the Linux command's, written whole
    // at its save, and not one of these.
    static bool Claims(const ManifestJson& entry);
    // Takes a claimed entry; false for one that is not of its form, or does not fit the ones
    // before it (a key's end told twice, or for a key no entry named before).
    bool Take(const ManifestJson& entry);

    // Whether the run got to record what it left: otherwise it was stopped on its way.
    bool EndRecorded() const { return m_ended; }

    // The keys an undo puts back, each with what it held before. After a run that recorded
    // its end: every key it changed or covered and every key it made below a covered tree
    // ("did not exist" before, so that an undo removes it), with what the run left. For a run
    // stopped on its way: the keys with entries, whose digestAfter is empty, as nothing tells
    // what the run left, and existsAfter false.
    std::vector<KeptKey> Keys() const;
    // For a run stopped on its way, the same with what is there now: each key's existsAfter
    // as registry has it, and the keys now below a covered tree that no entry names, which
    // the run made. digestAfter stays empty. Nothing when a covered tree cannot be read.
    // After a run that recorded its end, Keys().
    std::optional<std::vector<KeptKey>> KeysFoundNow(IRegistry& registry) const;

  private:
    struct Root {
        RegKey hive;
        std::u16string path;
    };
    bool Before(const ManifestJson& entry);
    bool Subtree(const ManifestJson& entry);
    bool After(const ManifestJson& entry);
    bool End(const ManifestJson& entry);

    std::vector<KeptKey> m_keys;  // in the order of their "key" entries
    std::unordered_map<std::u16string, std::size_t> m_keyIndex;
    KeySubtrees m_subtrees;
    std::vector<Root> m_roots;
    std::vector<KeptKey> m_after;  // the keys' ends, before taken from m_keys where named
    std::unordered_map<std::u16string, std::size_t> m_afterIndex;
    bool m_ended = false;
};

}  // namespace yx::safety
