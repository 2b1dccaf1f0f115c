#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yx::test {

// ECMAScript patterns, as std::regex takes them, for the suites that look into a command's
// output. The regex templates are compiled here once instead of in every suite that needs them.
//
// A match is its whole text first, then each group in order ("" for a group that took no
// part).
using PatternMatch = std::vector<std::string>;

// The first match anywhere in text.
std::optional<PatternMatch> SearchPattern(const std::string& text, const std::string& pattern);

// The match of the whole text.
std::optional<PatternMatch> MatchPattern(const std::string& text, const std::string& pattern);

// Every match in text, in order, none overlapping.
std::vector<PatternMatch> AllMatches(const std::string& text, const std::string& pattern);

// Every match replaced by with, in which $1, $&, $$ and the like stand as std::regex_replace
// takes them.
std::string ReplacePattern(const std::string& text, const std::string& pattern,
                           const std::string& with);

// Every occurrence of a fixed text replaced, for a placeholder that needs no pattern.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace yx::test
