#pragma once

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace yx {

// The parsed "Migrate.xml" with a cursor of three positions: the current parent, the
// current element (a child of the parent) and the current child (a child of the element).
// The cursor's rules are what give the catalogue format its order rules. Names compare
// exactly, case included; every read of a missing node or attribute gives an empty result.
class CatalogueCursor {
  public:
    CatalogueCursor() = default;
    CatalogueCursor(const CatalogueCursor&) = delete;
    CatalogueCursor& operator=(const CatalogueCursor&) = delete;

    // Reads, decodes and parses the file, and puts the cursor before the top-level element.
    // False when it cannot be read, is empty, or is not a well-formed document with exactly
    // one top-level element; the document is then empty.
    bool LoadFromFile(IFileSystem& files, std::u16string_view path);
    bool LoadFromBytes(const std::vector<std::uint8_t>& bytes);

    // Clears the current element and child; the next FindElement starts at the top.
    void RewindToTop();
    // Next element named so at the current level after the current one; clears the child.
    bool FindElement(std::u16string_view name);
    // Next child of the current element after the current child; on failure nothing moves.
    bool FindChildElement(std::u16string_view name);
    // Attribute of the current child, references decoded, nothing trimmed.
    std::u16string GetChildAttribute(std::u16string_view name) const;
    void EnterChildElement();
    void LeaveElement();

    // A document node is never empty itself; a loaded one has its top-level element.
    bool IsLoaded() const { return static_cast<bool>(document_.first_child()); }

  private:
    pugi::xml_document document_;
    pugi::xml_node parent_;
    pugi::xml_node element_;
    pugi::xml_node child_;
};

}  // namespace yx
