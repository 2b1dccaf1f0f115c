#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "command/command_names.h"
#include "engine/migration_observer.h"

namespace yx::command {

// One thing the migration passed over, and why, in words for the report.
struct PassedOver {
    PassedOver(std::string kind, std::string what, std::string reason, std::string code,
               std::string key = {}, std::string name = {})
        : kind(std::move(kind)),
          what(std::move(what)),
          reason(std::move(reason)),
          code(std::move(code)),
          key(std::move(key)),
          name(std::move(name)) {}

    std::string kind;    // "value", "key" or "files"
    std::string what;    // the key and value, or the files, as the user knows them
    std::string reason;  // a short phrase
    std::string code;    // a stable token for scripts: "larger-than-buffer", "copy-failed" ...
    // For a value: its key below the source profile and its name, as stored.
    std::string key;
    std::string name;
};

struct CarriedTotals {
    std::uint64_t keys = 0;  // destination keys that received values
    std::uint64_t values = 0;
    std::uint64_t valueBytes = 0;
    std::uint64_t files = 0;
    std::uint64_t fileBytes = 0;
};

// Collects what the engine tells its observer into the command's report: totals of what was
// carried and the list of what was passed over. fileSize gives the size of a copied file by
// its Windows path; onFileCopied, when given, hears of each file as it lands (for progress);
// refusal, when given, tells why the file layer refused a folder of the copy that just
// failed (empty when it refused none).
class MigrationReport final : public IMigrationObserver {
  public:
    MigrationReport(std::function<std::optional<std::uint64_t>(std::u16string_view)> fileSize,
                    std::function<void(const CarriedTotals&)> onFileCopied = nullptr,
                    std::function<std::string()> refusal = nullptr);

    void OnValueCopied(const ValueEvent& event) override;
    void OnValueSkipped(const ValueEvent& event, ValueSkipReason reason) override;
    void OnSourceKeyMissing(const KeyEvent& event) override;
    void OnDestinationKeyNotCreated(const KeyEvent& event) override;
    void OnFileCopied(const FileEvent& event) override;
    void OnCopyFailed(const FileEvent& event, CopyFailure failure) override;
    void OnFileSkipped(const FileEvent& event, FileSkipReason reason) override;

    const CarriedTotals& Totals() const { return totals_; }
    const std::vector<PassedOver>& Passed() const { return passed_; }
    // Every file copied, as its Windows path, in the order they landed.
    const std::vector<std::string>& Copied() const { return copied_; }

  private:
    std::function<std::optional<std::uint64_t>(std::u16string_view)> fileSize_;
    std::function<void(const CarriedTotals&)> onFileCopied_;
    std::function<std::string()> refusal_;
    CarriedTotals totals_;
    // The destination keys that received values: hashed, since their paths share long
    // beginnings that an ordered set would compare again and again.
    std::unordered_set<std::u16string> keys_;
    std::u16string lastKey_;
    std::vector<PassedOver> passed_;
    std::vector<std::string> copied_;
};

}  // namespace yx::command
