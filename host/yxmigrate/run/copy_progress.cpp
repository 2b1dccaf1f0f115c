#include "host/yxmigrate/run/copy_progress.h"

#include <unistd.h>

#include <string>

namespace yx::cli {

std::string ByteCount(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

CopyProgress::CopyProgress(std::FILE* terminal)
    : terminal_(terminal != nullptr && ::isatty(::fileno(terminal)) ? terminal : nullptr) {}

void CopyProgress::Update(const CarriedTotals& totals) {
    if (terminal_ == nullptr) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) {
        return;
    }
    last_ = now;
    shown_ = true;
    std::fprintf(terminal_, "\r\033[KCopying files: %llu (%s)",
                 static_cast<unsigned long long>(totals.files),
                 ByteCount(totals.fileBytes).c_str());
    std::fflush(terminal_);
}

void CopyProgress::Finish() {
    if (shown_) {
        std::fprintf(terminal_, "\r\033[K");
        std::fflush(terminal_);
        shown_ = false;
    }
}

}  // namespace yx::cli
