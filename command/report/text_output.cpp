#include "command/report/text_output.h"

#include <cerrno>
#include <cstring>

namespace yx::command {

void FileTextOutput::Write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), file_);
}

bool FileTextOutput::Flush(std::string* error) {
    if (std::fflush(file_) == 0 && std::ferror(file_) == 0) {
        return true;
    }
    *error = std::strerror(errno);
    return false;
}

}  // namespace yx::command
