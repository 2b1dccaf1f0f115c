/*
 * Runs std::regex searches and returns the matches as plain strings. Each call compiles its
 * pattern anew, and a malformed pattern throws std::regex_error.
 */
#include "tests/support/text_pattern.h"

#include <regex>

namespace yx::test {
namespace {

// Copies the groups out, since a smatch only points into the searched text and would dangle once
// that text is gone.
PatternMatch Groups(const std::smatch& match) {
    PatternMatch groups;
    groups.reserve(match.size());
    for (const auto& group : match) {
        groups.push_back(group.str());
    }
    return groups;
}

}  // namespace

std::optional<PatternMatch> SearchPattern(const std::string& text, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) {
        return std::nullopt;
    }
    return Groups(match);
}

std::optional<PatternMatch> MatchPattern(const std::string& text, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_match(text, match, std::regex(pattern))) {
        return std::nullopt;
    }
    return Groups(match);
}

std::vector<PatternMatch> AllMatches(const std::string& text, const std::string& pattern) {
    const std::regex compiled(pattern);
    std::vector<PatternMatch> matches;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), compiled);
         it != std::sregex_iterator(); ++it) {
        matches.push_back(Groups(*it));
    }
    return matches;
}

std::string ReplacePattern(const std::string& text, const std::string& pattern,
                           const std::string& with) {
    return std::regex_replace(text, std::regex(pattern), with);
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty text is found at every position, so the loop below would never end.
    if (from.empty()) {
        return text;
    }
    // The search resumes behind the inserted text, so a replacement containing from is not
    // replaced again: "aa" with "a" turned into "aa" gives "aaaa".
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace yx::test
