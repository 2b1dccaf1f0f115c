#pragma once

#include <string_view>

namespace yx::safety {

// Where a migration's write-ahead entries go: lines appended, then made durable together, so
// that a batch of changes costs one flush. A change may be made only after the Commit that
// follows its entry has returned true.
class IJournalSink {
  public:
    IJournalSink() = default;
    IJournalSink(const IJournalSink&) = delete;
    IJournalSink& operator=(const IJournalSink&) = delete;
    virtual ~IJournalSink() = default;

    // Adds one entry: a JSON object on one line, ending in '\n'. Not yet durable.
    virtual bool Append(std::string_view line) = 0;
    // Makes every entry appended so far durable; false when that cannot be done.
    virtual bool Commit() = 0;
    // Whether entries are kept at all: a sink not yet begun takes them and keeps none, and a
    // key whose entry it took is no more in the journal than before.
    virtual bool Recording() const { return true; }
};

}  // namespace yx::safety
