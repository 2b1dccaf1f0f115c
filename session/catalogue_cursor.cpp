#include "session/catalogue_cursor.h"

#include "common/utf.h"
#include "session/catalogue_decoding.h"
#include "session/catalogue_markup.h"

namespace yx {
namespace {

// Finds the next element sibling named so after `after` (from the first child of `parent`
// when `after` is empty).
pugi::xml_node NextNamed(pugi::xml_node parent, pugi::xml_node after, const std::string& name) {
    pugi::xml_node node = after ? after.next_sibling() : parent.first_child();
    for (; node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && name == node.name()) {
            return node;
        }
    }
    return {};
}

bool HasExactlyOneElement(const pugi::xml_document& document) {
    int elements = 0;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element) {
            ++elements;
        } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            return false;  // character data outside the top-level element
        }
    }
    return elements == 1;
}

}  // namespace

bool CatalogueCursor::LoadFromFile(IFileSystem& files, std::u16string_view path) {
    auto bytes = files.ReadFileBytes(path);
    if (!bytes) {
        document_.reset();
        RewindToTop();
        return false;
    }
    return LoadFromBytes(*bytes);
}

bool CatalogueCursor::LoadFromBytes(const std::vector<std::uint8_t>& bytes) {
    document_.reset();
    RewindToTop();
    if (bytes.empty()) {
        return false;
    }
    const std::optional<std::string> text = DecodeCatalogueBytes(bytes);
    // The parser lets some faults of XML pass; they are refused before it reads the text.
    if (!text || !MeetsXmlMarkupRules(*text)) {
        return false;
    }
    // Decoded already: the parser must not read the declaration's encoding a second time.
    // As a fragment, so that text outside the top-level element is kept and then refused
    // instead of being dropped unseen.
    const pugi::xml_parse_result result =
        document_.load_buffer(text->data(), text->size(),
                              pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
    if (!result || !HasExactlyOneElement(document_)) {
        document_.reset();
        RewindToTop();
        return false;
    }
    RewindToTop();
    return true;
}

void CatalogueCursor::RewindToTop() {
    parent_ = document_;
    element_ = {};
    child_ = {};
}

bool CatalogueCursor::FindElement(std::u16string_view name) {
    pugi::xml_node found = NextNamed(parent_, element_, Utf16ToUtf8(name));
    if (!found) {
        return false;
    }
    element_ = found;
    child_ = {};
    return true;
}

bool CatalogueCursor::FindChildElement(std::u16string_view name) {
    if (!element_) {
        return false;
    }
    pugi::xml_node found = NextNamed(element_, child_, Utf16ToUtf8(name));
    if (!found) {
        return false;
    }
    child_ = found;
    return true;
}

std::u16string CatalogueCursor::GetChildAttribute(std::u16string_view name) const {
    if (!child_) {
        return {};
    }
    const std::string key = Utf16ToUtf8(name);
    for (pugi::xml_attribute attribute = child_.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        if (key == attribute.name()) {
            return Utf8ToUtf16(attribute.value());
        }
    }
    return {};
}

void CatalogueCursor::EnterChildElement() {
    parent_ = element_;
    element_ = child_;
    child_ = {};
}

void CatalogueCursor::LeaveElement() {
    child_ = element_;
    element_ = parent_;
    parent_ = parent_.parent();
}

}  // namespace yx
