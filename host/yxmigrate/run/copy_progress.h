#pragma once

#include <chrono>
#include <cstdio>

#include "host/yxmigrate/report/migration_report.h"

namespace yx::cli {

// A one-line count of the files copied so far, redrawn in place on a terminal at most a few
// times a second, and cleared when the copying is over. Silent when the stream is not a
// terminal, so logs and pipes get the report alone.
class CopyProgress {
  public:
    explicit CopyProgress(std::FILE* terminal);
    ~CopyProgress() { Finish(); }
    CopyProgress(const CopyProgress&) = delete;
    CopyProgress& operator=(const CopyProgress&) = delete;

    void Update(const CarriedTotals& totals);
    void Finish();

  private:
    std::FILE* terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// "1.5 MB", "980 bytes".
std::string ByteCount(std::uint64_t bytes);

}  // namespace yx::cli
