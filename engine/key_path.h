#pragma once

#include <string>
#include <string_view>

namespace yx {

// Extends a key path by one part ("A" + "B" = "A\B") for the length of a scope. The string
// keeps its capacity, so a walk does not allocate once it has been as deep as it goes.
class KeyPathScope {
  public:
    KeyPathScope(std::u16string& path, std::u16string_view part) : path_(path), size_(path.size()) {
        if (!path_.empty() && !part.empty()) {
            path_.push_back(u'\\');
        }
        path_.append(part);
    }
    ~KeyPathScope() { path_.resize(size_); }
    KeyPathScope(const KeyPathScope&) = delete;
    KeyPathScope& operator=(const KeyPathScope&) = delete;

  private:
    std::u16string& path_;
    std::size_t size_;
};

}  // namespace yx
