#include "common/wildcard_match.h"

#include <string>
#include <vector>

#include "common/case_fold.h"

namespace yx {
namespace {

// The pattern as Windows hands it to the directory search, in its own wildcards.
constexpr char16_t kAnyBeforeLastDot = u'<';  // a run that leaves the name's extension
constexpr char16_t kOneOrNone = u'>';         // one code unit; none at a dot or the end
constexpr char16_t kDotOrEnd = u'"';          // a dot, or nothing at the end

std::u16string SearchForm(std::u16string_view pattern) {
    const bool noExtension = !pattern.empty() && pattern.back() == u'.';
    while (!pattern.empty() && (pattern.back() == u'.' || pattern.back() == u' ')) {
        pattern.remove_suffix(1);
    }
    std::u16string form(pattern);
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] == u'.' && i + 1 < form.size() &&
            (pattern[i + 1] == u'*' || pattern[i + 1] == u'?')) {
            form[i] = kDotOrEnd;
        } else if (form[i] == u'?') {
            form[i] = kOneOrNone;
        }
    }
    if (noExtension && !form.empty() && form.back() == u'*') {
        form.back() = kAnyBeforeLastDot;
    }
    return form;
}

bool MatchesEmpty(char16_t c) {
    return c == u'*' || c == kAnyBeforeLastDot || c == kOneOrNone || c == kDotOrEnd;
}

// Each (pattern position, name position) is decided once, so no pattern is exponential.
class Matcher {
  public:
    Matcher(std::u16string_view name, std::u16string_view pattern)
        : name_(name),
          pattern_(pattern),
          lastDot_(name.rfind(u'.')),
          seen_((pattern.size() + 1) * (name.size() + 1), kUnknown) {}

    bool At(std::size_t p, std::size_t n) {
        char& seen = seen_[p * (name_.size() + 1) + n];
        if (seen == kUnknown) {
            seen = Decide(p, n) ? kYes : kNo;
        }
        return seen == kYes;
    }

  private:
    static constexpr char kUnknown = 0;
    static constexpr char kYes = 1;
    static constexpr char kNo = 2;

    bool Decide(std::size_t p, std::size_t n) {
        if (p == pattern_.size()) {
            return n == name_.size();
        }
        if (n == name_.size()) {
            return MatchesEmpty(pattern_[p]) && At(p + 1, n);
        }
        switch (pattern_[p]) {
            case u'*':
                return At(p + 1, n) || At(p, n + 1);
            case kAnyBeforeLastDot: {
                // Up to and past the name's last dot, or the whole rest when no dot is left.
                const bool dotAhead = lastDot_ != std::u16string_view::npos && lastDot_ >= n;
                const std::size_t last = dotAhead ? lastDot_ + 1 : name_.size();
                for (std::size_t k = n; k <= last; ++k) {
                    if (At(p + 1, k)) {
                        return true;
                    }
                }
                return false;
            }
            case kOneOrNone:
                if (name_[n] != u'.') {
                    return At(p + 1, n + 1);
                } else {
                    std::size_t q = p;
                    while (q < pattern_.size() && pattern_[q] == kOneOrNone) {
                        ++q;
                    }
                    return q == pattern_.size() ? n + 1 == name_.size() : At(q, n);
                }
            default: {
                const char16_t c = pattern_[p] == kDotOrEnd ? u'.' : pattern_[p];
                return FoldCase(c) == FoldCase(name_[n]) && At(p + 1, n + 1);
            }
        }
    }

    std::u16string_view name_;
    std::u16string_view pattern_;
    std::size_t lastDot_;
    std::vector<char> seen_;
};

}  // namespace

bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern) {
    if (pattern == u"*" || pattern == u"*.*") {
        return true;
    }
    const std::u16string form = SearchForm(pattern);
    return Matcher(name, form).At(0, 0);
}

}  // namespace yx
