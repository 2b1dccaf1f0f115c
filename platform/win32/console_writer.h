#pragma once

#include <string>
#include <string_view>

namespace yx::win32 {

// Text for a standard handle: a console gets it as UTF-16 through WriteConsoleW, so that it
// shows right whatever the console's code page; a file or a pipe gets the UTF-8 bytes, which
// is what a script or a log reads. The handle stays the process's: it is not closed here.
class ConsoleWriter {
  public:
    // which is STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
    explicit ConsoleWriter(unsigned long which);
    ConsoleWriter(const ConsoleWriter&) = delete;
    ConsoleWriter& operator=(const ConsoleWriter&) = delete;

    bool IsConsole() const { return console_; }
    // Writes text whole, UTF-8 (each call a whole text, never part of a character). A failure
    // is kept for Failure, and later writes are not tried.
    void Write(std::string_view text);
    // Empty while every write reached the handle; else the system's reason.
    const std::string& Failure() const { return failure_; }

  private:
    void* handle_;
    bool console_ = false;
    std::string failure_;
};

}  // namespace yx::win32
