#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry.h"

namespace yx::safety {

// The keys below a write-ahead registry's covered trees as the run changes them, without
// reading them back: those it found when it covered a tree, and those it made since, which
// hold only what the run put in them. At the run's end a made key's digest comes from here and
// only the keys found there are read again: a profile deleted and made anew costs no second
// walk of the registry. What the run cannot know for sure (a string the registry may end for
// it, a change refused) leaves that key to be read; a key that does not behave as these say
// (made by someone else meanwhile) makes the whole record unsure, and the trees are walked.
class CoveredKeys {
  public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    CoveredKeys();
    ~CoveredKeys();
    CoveredKeys(const CoveredKeys&) = delete;
    CoveredKeys& operator=(const CoveredKeys&) = delete;

    // A key there as its tree is covered.
    void Found(RegKey hive, const std::u16string& path);
    // The key at path, kNone when none is known there.
    std::size_t Find(RegKey hive, std::u16string_view path) const;
    // CreateKey reached the key at path: made now when made is true, else it was there. An
    // intermediate key on the way is made when none is known there (made tells nothing of it).
    void Reached(RegKey hive, const std::u16string& path, bool last, bool made);
    void Deleted(RegKey hive, const std::u16string& path);
    // A value set or deleted through a handle of the key at node, as the registry took it.
    void ValueSet(std::size_t node, const char16_t* name, std::uint32_t type,
                  const std::uint8_t* data, std::uint32_t size);
    void ValueDeleted(std::size_t node, const char16_t* name);
    // A change whose outcome is not known: the key is read at the end.
    void Unknown(std::size_t node);
    // A key changed that these do not know of.
    void Unsure() { m_unsure = true; }
    bool IsUnsure() const { return m_unsure; }

    // Each key met, in the order they were first met: its hive and path, whether it is there
    // now, and its digest where the run made it, else empty (to be read from the registry).
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        for (const Node& node : m_nodes) {
            visit(node.hive, node.path, node.exists,
                  node.made ? DigestOf(*node.made) : std::string());
        }
    }

    // What a key the run made holds: its values and subkeys as the run put them there.
    struct Made;

  private:
    struct Node {
        RegKey hive = nullptr;
        std::u16string path;
        bool exists = false;
        std::unique_ptr<Made> made;  // null where what it holds is read at the end
    };
    static std::string DigestOf(const Made& made);
    std::size_t Add(RegKey hive, const std::u16string& path);
    // The node of the key above path, kNone when none is known.
    std::size_t Parent(RegKey hive, const std::u16string& path) const;

    std::vector<Node> m_nodes;
    std::unordered_map<std::u16string, std::size_t> m_index;  // by folded place
    bool m_unsure = false;
};

}  // namespace yx::safety
