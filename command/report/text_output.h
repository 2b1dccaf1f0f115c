#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace yx::command {

// Where the command's words go, as UTF-8 text: a C stream on Linux, the console or a
// redirected handle on Windows, each writing it in the form its reader takes.
class ITextOutput {
  public:
    ITextOutput() = default;
    ITextOutput(const ITextOutput&) = delete;
    ITextOutput& operator=(const ITextOutput&) = delete;
    virtual ~ITextOutput() = default;

    virtual void Write(std::string_view text) = 0;
    // Whether everything written so far has reached its end; the reason when not.
    virtual bool Flush(std::string* error) = 0;
};

// A C stream, as the Linux command writes.
class FileTextOutput final : public ITextOutput {
  public:
    explicit FileTextOutput(std::FILE* file) : file_(file) {}
    void Write(std::string_view text) override;
    bool Flush(std::string* error) override;
    std::FILE* File() const { return file_; }

  private:
    std::FILE* file_;
};

}  // namespace yx::command
