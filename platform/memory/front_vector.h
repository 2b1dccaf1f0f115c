#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace yx {

// A vector that also takes and gives at its front in constant time (amortised): deleting a
// tree removes the first subkey again and again, and a key written in reverse order puts
// each new subkey first. Unlike a deque, an empty one holds no memory, and a registry has
// far more keys without subkeys than with.
template <typename T>
class FrontVector {
  public:
    using value_type = T;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    iterator begin() { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin() + static_cast<std::ptrdiff_t>(head_); }
    const_iterator end() const { return items_.end(); }

    std::size_t size() const { return items_.size() - head_; }
    bool empty() const { return items_.size() == head_; }
    T& operator[](std::size_t index) { return items_[head_ + index]; }
    const T& operator[](std::size_t index) const { return items_[head_ + index]; }
    T& front() { return items_[head_]; }
    const T& front() const { return items_[head_]; }
    T& back() { return items_.back(); }
    const T& back() const { return items_.back(); }

    void push_back(T value) { items_.push_back(std::move(value)); }

    iterator insert(const_iterator at, T value) {
        if (at == begin()) {
            if (head_ == 0 && !empty()) {
                // Room before the first as large as what is held: the next as many front
                // inserts move nothing.
                std::vector<T> grown(size());
                grown.reserve(2 * size() + 1);
                for (T& item : items_) {
                    grown.push_back(std::move(item));
                }
                head_ = items_.size();
                items_ = std::move(grown);
            }
            if (head_ > 0) {
                items_[--head_] = std::move(value);
                return begin();
            }
        }
        return items_.insert(at, std::move(value));
    }

    iterator erase(const_iterator at) {
        if (at == begin()) {
            items_[head_++] = T();
            if (empty()) {
                clear();
            }
            return begin();
        }
        return items_.erase(at);
    }

    void clear() {
        items_.clear();
        head_ = 0;
    }

  private:
    // Slots before head_ are free, each holding a default T.
    std::vector<T> items_;
    std::size_t head_ = 0;
};

}  // namespace yx
