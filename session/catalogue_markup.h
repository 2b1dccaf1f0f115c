#pragma once

#include <string_view>

namespace yx {

// What XML 1.0 asks of a document's markup beyond what the parser checks, over the decoded
// UTF-8 text: each attribute once in its tag; no "<" in an attribute value; every "&" a
// reference to a character that XML allows or to one of the five predefined entities (the
// catalogue reader expands no declared entity, so a document that names one is refused
// rather than read with the reference left in); the XML declaration at the very start only;
// no "--" inside a comment and no "]]>" in character data. False at the first breach.
bool MeetsXmlMarkupRules(std::string_view text);

}  // namespace yx
