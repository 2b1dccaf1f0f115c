/*
 * Ties a system handle to a C++ object's lifetime, so that it is closed once, on destruction or
 * replacement. Moving empties the source through release, which leaves just one owner to close the
 * handle.
 */
#pragma once

#include <utility>

namespace yx {

// One move-only owner per operating-system handle: Traits::Invalid() is the empty value and
// Traits::Close(handle) releases it.
template <typename Traits>
class UniqueHandle {
  public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Traits::Invalid(); }
    // The caller takes over closing the handle.
    Handle release() { return std::exchange(handle_, Traits::Invalid()); }
    void reset(Handle handle = Traits::Invalid()) {
        // The new handle is stored before the old one is closed, so it must not be the handle
        // already held.
        Handle old = std::exchange(handle_, handle);
        if (old != Traits::Invalid()) {
            Traits::Close(old);
        }
    }

  private:
    Handle handle_ = Traits::Invalid();
};

}  // namespace yx
