#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace yx {

// The data of a registry value: a byte vector of 16 bytes that keeps up to eight bytes in
// itself. A registry holds millions of values, most of them DWORDs and short strings, each
// of which a std::vector would give a heap block and 24 bytes of its own.
class ValueBytes {
  public:
    using value_type = std::uint8_t;
    using size_type = std::size_t;
    using iterator = std::uint8_t*;
    using const_iterator = const std::uint8_t*;

    ValueBytes() = default;
    ValueBytes(std::initializer_list<std::uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
    ValueBytes(const std::uint8_t* first, const std::uint8_t* last) { assign(first, last); }
    // From the vectors the rest of the code reads and builds data in.
    ValueBytes(const std::vector<std::uint8_t>& bytes) {  // NOLINT: a vector is data as well
        assign(bytes.data(), bytes.data() + bytes.size());
    }
    ValueBytes(const ValueBytes& other) { assign(other.begin(), other.end()); }
    ValueBytes(ValueBytes&& other) noexcept { TakeFrom(other); }
    ValueBytes& operator=(const ValueBytes& other) {
        if (this != &other) {
            assign(other.begin(), other.end());
        }
        return *this;
    }
    ValueBytes& operator=(ValueBytes&& other) noexcept {
        if (this != &other) {
            Free();
            TakeFrom(other);
        }
        return *this;
    }
    ~ValueBytes() { Free(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t* data() { return OnHeap() ? heap_ : inline_; }
    const std::uint8_t* data() const { return OnHeap() ? heap_ : inline_; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    std::uint8_t& operator[](std::size_t index) { return data()[index]; }
    const std::uint8_t& operator[](std::size_t index) const { return data()[index]; }

    void clear() { size_ = 0; }
    // Room for exactly what is asked: values are set whole and seldom grow.
    void reserve(std::size_t capacity) {
        if (capacity > Capacity()) {
            Reallocate(capacity);
        }
    }
    void resize(std::size_t size) {
        reserve(size);
        if (size > size_) {
            std::memset(data() + size_, 0, size - size_);
        }
        size_ = static_cast<std::uint32_t>(size);
    }
    void assign(const std::uint8_t* first, const std::uint8_t* last) {
        const auto size = static_cast<std::size_t>(last - first);
        if (size > Capacity()) {
            // Copied before the old bytes go: first may point into them.
            auto* bytes = new std::uint8_t[size];
            std::memcpy(bytes, first, size);
            Free();
            heap_ = bytes;
            capacity_ = static_cast<std::uint32_t>(size);
        } else if (size != 0) {
            std::memmove(data(), first, size);
        }
        size_ = static_cast<std::uint32_t>(size);
    }
    template <typename Iterator>
    void assign(Iterator first, Iterator last) {
        if constexpr (std::contiguous_iterator<Iterator> &&
                      sizeof(std::iter_value_t<Iterator>) == 1) {
            const auto* begin = reinterpret_cast<const std::uint8_t*>(std::to_address(first));
            assign(begin, begin + (last - first));
        } else {
            ValueBytes bytes;
            bytes.reserve(static_cast<std::size_t>(std::distance(first, last)));
            for (; first != last; ++first) {
                bytes.data()[bytes.size_++] = static_cast<std::uint8_t>(*first);
            }
            *this = std::move(bytes);
        }
    }
    void push_back(std::uint8_t byte) {
        if (size_ == Capacity()) {
            Reallocate(std::max<std::size_t>(2 * Capacity(), 16));
        }
        data()[size_++] = byte;
    }
    // Gives back the room beyond the bytes held.
    void shrink_to_fit() {
        if (OnHeap() && capacity_ != size_) {
            Reallocate(size_);
        }
    }

    friend bool operator==(const ValueBytes& a, const ValueBytes& b) {
        return a.size_ == b.size_ &&
               (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
    }

  private:
    static constexpr std::uint32_t kInline = 8;  // a QWORD, on 32-bit builds too

    bool OnHeap() const { return capacity_ > kInline; }
    std::size_t Capacity() const { return OnHeap() ? capacity_ : kInline; }
    void Reallocate(std::size_t capacity) {
        if (capacity <= kInline) {
            if (OnHeap()) {
                std::uint8_t* old = heap_;
                std::memcpy(inline_, old, size_);
                delete[] old;
                capacity_ = 0;
            }
            return;
        }
        auto* bytes = new std::uint8_t[capacity];
        if (size_ != 0) {
            std::memcpy(bytes, data(), size_);
        }
        Free();
        heap_ = bytes;
        capacity_ = static_cast<std::uint32_t>(capacity);
    }
    void Free() {
        if (OnHeap()) {
            delete[] heap_;
            capacity_ = 0;
        }
    }
    void TakeFrom(ValueBytes& other) {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.OnHeap()) {
            heap_ = other.heap_;
        } else {
            std::memcpy(inline_, other.inline_, kInline);
        }
        other.size_ = 0;
        other.capacity_ = 0;
    }

    union {
        std::uint8_t* heap_;
        std::uint8_t inline_[kInline] = {};
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;  // above kInline when the bytes are on the heap
};
static_assert(sizeof(ValueBytes) == 16);

}  // namespace yx
