// Directory lists are registry values the user's own tools may have written any way. Input:
// the source directory, a NUL code unit, then the list as stored. UpdatePathList must give
// exactly the list rule's result, and leave a value it cannot read as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/path_settings.h"
#include "engine/registry_key.h"
#include "platform/memory/memory_registry.h"

namespace {

constexpr std::u16string_view kTarget = u"D:\\B\\Pattern";

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// The list rule written out directly, as the model the implementation must agree with.
std::u16string Expected(std::u16string_view list, std::u16string_view source) {
    std::u16string result;
    bool found = false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(list.find(u';', start), list.size());
        std::u16string_view entry = list.substr(start, end - start);
        if (!entry.empty()) {
            if (entry == source) {
                entry = kTarget;
                found = true;
            }
            result.append(entry);
            result.push_back(u';');
        }
        if (end == list.size()) {
            break;
        }
        start = end + 1;
    }
    if (!found) {
        result.append(kTarget);
        result.push_back(u';');
    }
    result.pop_back();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string input(size / 2, u'\0');
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        input[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    const std::size_t nul = input.find(u'\0');
    const std::u16string source = input.substr(0, nul);
    const std::u16string stored = nul == std::u16string::npos ? u"" : input.substr(nul + 1);

    // Splitting alone: no entry empty or holding the separator, and nothing else lost.
    const std::vector<std::u16string> entries = yx::SplitPathList(stored);
    std::u16string joined;
    for (const std::u16string& entry : entries) {
        Check(!entry.empty() && entry.find(u';') == std::u16string::npos);
        joined += entry;
    }
    std::u16string withoutSeparators = stored;
    std::erase(withoutSeparators, u';');
    Check(joined == withoutSeparators);

    // The stored bytes are the text as it is, without a terminating NUL when the input had an
    // odd byte at the end, so that values the reader must refuse are fuzzed too.
    std::vector<std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(stored.data()),
        reinterpret_cast<const std::uint8_t*>(stored.data()) + stored.size() * 2);
    if (size % 2 == 0) {
        bytes.push_back(0);
        bytes.push_back(0);
    }
    yx::MemoryRegistry registry;
    yx::CRegistryKey key(registry);
    Check(key.CreateKey(yx::CurrentUserHive(), u"Config") == yx::reg::kSuccess);
    registry.SetValue(key.Handle(), u"HatchPat", yx::reg::kTypeExpandSz, bytes.data(),
                      static_cast<std::uint32_t>(bytes.size()));

    yx::UpdatePathList(key, u"HatchPat", source, kTarget);

    std::uint32_t type = 0;
    std::uint32_t afterSize = 0;
    Check(registry.QueryValue(key.Handle(), u"HatchPat", &type, nullptr, &afterSize) ==
          yx::reg::kSuccess);
    std::vector<std::uint8_t> after(afterSize);
    Check(registry.QueryValue(key.Handle(), u"HatchPat", &type, after.data(), &afterSize) ==
          yx::reg::kSuccess);
    after.resize(afterSize);
    const std::u16string_view text(stored.data(), std::min(stored.find(u'\0'), stored.size()));
    // What ReadString accepts: nothing at all, or at most 260 code units ending in a NUL.
    const bool endsInNul =
        bytes.size() >= 2 && bytes[bytes.size() - 1] == 0 && bytes[bytes.size() - 2] == 0;
    const bool readable = bytes.empty() || (bytes.size() <= 520 && endsInNul);
    if (!readable) {
        Check(type == yx::reg::kTypeExpandSz && after == bytes);
        return 0;
    }
    const std::u16string expected = Expected(text, source);
    // Rewritten, the list keeps its type, so that its variables still resolve.
    Check(type == yx::reg::kTypeExpandSz);
    Check(afterSize == (expected.size() + 1) * 2);
    Check(std::u16string_view(reinterpret_cast<const char16_t*>(after.data()), expected.size()) ==
          expected);
    return 0;
}
