/*
 * Turns a file's stamp into text and back, and compares two stamps. Text writes
 * size:modified:digest; Parse accepts that form as well as an older one of five numbers, which
 * yields a stamp without a digest.
 */
#include "safety/file_stamp.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace yx::safety {
namespace {

// Uppercase hex digits are refused.
bool IsDigest(std::string_view text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The colon-separated fields of a stamp; the last one keeps any colons.
std::vector<std::string_view> Fields(std::string_view text, std::size_t most) {
    std::vector<std::string_view> fields;
    // With most at 3, "1:2:a:b" gives "1", "2" and "a:b"; fewer colons give fewer fields.
    while (fields.size() + 1 < most) {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            break;
        }
        fields.push_back(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    fields.push_back(text);
    return fields;
}

// The whole text must be one number in T's range: "12x" and an empty field both fail.
template <typename T>
bool Number(std::string_view text, T* value) {
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && next == end && !text.empty();
}

}  // namespace

std::string FileStamp::Text() const {
    std::string text;
    text.reserve(80);
    const auto put = [&](auto number) {
        // The longest 64-bit number takes 20 characters, sign included.
        char digits[24];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    };
    put(size);
    text += ':';
    put(modified);
    text += ':';
    text += digest;
    return text;
}

std::optional<FileStamp> FileStamp::Parse(const std::string& text) {
    FileStamp stamp;
    // device:inode:size:modified:changed, as the first backups wrote it.
    const std::vector<std::string_view> older = Fields(text, 5);
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed = 0;
    // A current stamp has two colons, so it splits into three fields and falls through. Numbers
    // already stored by a failed attempt are overwritten below, or no stamp is returned.
    if (older.size() == 5 && Number(older[0], &device) && Number(older[1], &inode) &&
        Number(older[2], &stamp.size) && Number(older[3], &stamp.modified) &&
        Number(older[4], &changed)) {
        return stamp;
    }
    const std::vector<std::string_view> fields = Fields(text, 3);
    if (fields.size() != 3 || !Number(fields[0], &stamp.size) ||
        !Number(fields[1], &stamp.modified) || (!fields[2].empty() && !IsDigest(fields[2]))) {
        return std::nullopt;
    }
    stamp.digest = std::string(fields[2]);
    return stamp;
}

// Not symmetric: an empty digest in then is passed over, but one missing only from now counts as a
// change.
bool Unchanged(const FileStamp& then, const FileStamp& now) {
    return then.size == now.size && then.modified == now.modified &&
           (then.digest.empty() || then.digest == now.digest);
}

}  // namespace yx::safety
