#include "command/report/migration_report.h"

#include "common/utf.h"
#include "platform/registry.h"

namespace yx::command {
namespace {

std::string Key(KeyScope scope, std::u16string_view path) {
    const std::string text = Utf16ToUtf8(path);
    if (scope == KeyScope::kCurrentUser) {
        return "HKEY_CURRENT_USER\\" + text;
    }
    return text.empty() ? "(the profile itself)" : text;
}

std::string Value(std::u16string_view key, std::u16string_view name) {
    const std::string where = key.empty() ? "(profile)" : Utf16ToUtf8(key);
    return where + " " +
           (name.empty() ? std::string("(default)") : "\"" + Utf16ToUtf8(name) + "\"");
}

}  // namespace

MigrationReport::MigrationReport(
    std::function<std::optional<std::uint64_t>(std::u16string_view)> fileSize,
    std::function<void(const CarriedTotals&)> onFileCopied, std::function<std::string()> refusal)
    : fileSize_(std::move(fileSize)),
      onFileCopied_(std::move(onFileCopied)),
      refusal_(std::move(refusal)) {}

void MigrationReport::OnValueCopied(const ValueEvent& event) {
    ++totals_.values;
    totals_.valueBytes += event.size;
    // Values come key by key, so most events name the key of the one before.
    if (event.destinationKey != lastKey_ || totals_.values == 1) {
        lastKey_.assign(event.destinationKey);
        if (keys_.insert(lastKey_).second) {
            ++totals_.keys;
        }
    }
}

void MigrationReport::OnValueSkipped(const ValueEvent& event, ValueSkipReason reason) {
    PassedOver passed{"value",
                      Value(event.sourceKey, event.sourceName),
                      "",
                      "",
                      Utf16ToUtf8(event.sourceKey),
                      Utf16ToUtf8(event.sourceName)};
    switch (reason) {
        case ValueSkipReason::kLargerThanBuffer:
            passed.reason = "larger than the 16000 bytes a value may have";
            passed.code = "larger-than-buffer";
            break;
        case ValueSkipReason::kNameTooLong:
            passed.reason = "name longer than 259 characters";
            passed.code = "name-too-long";
            break;
        case ValueSkipReason::kMissing:
            passed.reason = "not in the source profile";
            passed.code = "missing";
            break;
        case ValueSkipReason::kReadFailed:
            passed.reason = "could not be read (registry code " + std::to_string(event.code) + ")";
            passed.code = "read-failed";
            break;
        case ValueSkipReason::kWriteFailed:
            passed.reason =
                "could not be written (registry code " + std::to_string(event.code) + ")";
            passed.code = "write-failed";
            break;
    }
    passed_.push_back(std::move(passed));
}

void MigrationReport::OnSourceKeyMissing(const KeyEvent& event) {
    // A key whose lines in the registry file are damaged is there but cannot be read; saying
    // it is missing would send the user looking in the wrong place.
    if (event.code == reg::kRegistryCorrupt) {
        passed_.push_back({"key", Key(event.scope, event.path),
                           "cannot be read: its lines in the registry file are damaged",
                           "source-key-damaged"});
        return;
    }
    passed_.push_back(
        {"key", Key(event.scope, event.path), "not in the source", "source-key-missing"});
}

void MigrationReport::OnDestinationKeyNotCreated(const KeyEvent& event) {
    passed_.push_back({"key", Key(event.scope, event.path),
                       "could not be created (registry code " + std::to_string(event.code) + ")",
                       "destination-key-not-created"});
}

void MigrationReport::OnFileCopied(const FileEvent& event) {
    ++totals_.files;
    copied_.push_back(Utf16ToUtf8(event.destination));
    if (fileSize_) {
        totals_.fileBytes += fileSize_(event.destination).value_or(0);
    }
    if (onFileCopied_) {
        onFileCopied_(totals_);
    }
}

void MigrationReport::OnCopyFailed(const FileEvent& event, CopyFailure failure) {
    const std::string what = Utf16ToUtf8(event.source) + " -> " + Utf16ToUtf8(event.destination);
    if (std::string why = refusal_ ? refusal_() : std::string(); !why.empty()) {
        passed_.push_back(
            {"files", what, why + "; nothing is written there", "refused-destination"});
    } else if (failure == CopyFailure::kDestinationNotCreated) {
        passed_.push_back({"files", what, "the destination folder could not be created",
                           "destination-not-created"});
    } else {
        passed_.push_back({"files", what,
                           "the copy failed (code " + std::to_string(event.code) + ")",
                           "copy-failed"});
    }
}

void MigrationReport::OnFileSkipped(const FileEvent& event, FileSkipReason /*reason*/) {
    passed_.push_back({"files", Utf16ToUtf8(event.source) + " -> " + Utf16ToUtf8(event.destination),
                       "it would replace the catalogue the running release reads",
                       "running-catalogue"});
}

}  // namespace yx::command
