#pragma once

#include <string>
#include <string_view>

#include "command/report/text_output.h"
#include "platform/win32/console_writer.h"

namespace yx::exe {

// The command's words on a standard handle, in the form its reader takes.
class ConsoleOutput final : public command::ITextOutput {
  public:
    explicit ConsoleOutput(unsigned long which) : writer_(which) {}

    void Write(std::string_view text) override { writer_.Write(text); }
    bool Flush(std::string* error) override {
        *error = writer_.Failure();
        return error->empty();
    }

  private:
    win32::ConsoleWriter writer_;
};

}  // namespace yx::exe
