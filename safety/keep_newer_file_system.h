#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/forwarding_file_system.h"

namespace yx::safety {

// A file left as it was because it had been changed after the one that would replace it.
struct KeptNewerFile {
    std::u16string destination;
    std::u16string source;
    std::int64_t destinationModified = 0;  // nanoseconds since the Unix epoch
    std::int64_t sourceModified = 0;
};

// The file layer of --keep-newer: a shell copy leaves out every file it would replace whose
// modification time is later than its replacement's, so that the layers below (the backup,
// the rehearsal) never see those files written. Equal times, a destination that is a
// directory, and a time that cannot be read on either side replace as without it.
class KeepNewerFileSystem final : public ForwardingFileSystem {
  public:
    // The times are read through inner, as every layer below tells them.
    explicit KeepNewerFileSystem(IFileSystem& inner) : ForwardingFileSystem(inner) {}

    int ShellCopy(const ShellCopyRequest& request) override;

    // The files kept, in the order the copies came to them; a file kept twice is listed once.
    const std::vector<KeptNewerFile>& Kept() const { return m_kept; }
    // Paths folded to look a kept file up: one for each, however many are kept.
    std::uint64_t FoldsMade() const { return m_folds; }

  private:
    std::u16string Fold(std::u16string_view path);

    std::vector<KeptNewerFile> m_kept;
    std::unordered_set<std::u16string> m_keptFolded;  // m_kept's destinations
    std::uint64_t m_folds = 0;
};

}  // namespace yx::safety
