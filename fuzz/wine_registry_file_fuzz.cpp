// A prefix's user.reg may be cut short, edited by hand or damaged. Whatever the reader takes
// in must come back the same from what the writer makes of it: every key written anew, then
// read again, gives the same names, types and bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory/memory_registry.h"
#include "platform/posix/wine_registry_file.h"

namespace {

constexpr std::uint64_t kNow = 0x01dd91c1cacdc9e8;

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Marks every key changed, so that the writer writes each one from the store; iteratively,
// since a file can nest keys as deep as its lines allow.
void TouchAll(yx::MemoryKey& root) {
    std::vector<yx::MemoryKey*> pending{&root};
    while (!pending.empty()) {
        yx::MemoryKey* key = pending.back();
        pending.pop_back();
        ++key->changeCount;
        for (const auto& subkey : key->subkeys) {
            pending.push_back(subkey.get());
        }
    }
}

bool SameValues(const yx::MemoryKey& a, const yx::MemoryKey& b) {
    if (a.values.size() != b.values.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type ||
            a.values[i].data != b.values[i].data) {
            return false;
        }
    }
    return true;
}

bool SameTree(const yx::MemoryKey& a, const yx::MemoryKey& b) {
    std::vector<std::pair<const yx::MemoryKey*, const yx::MemoryKey*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->name != y->name || !SameValues(*x, *y) || x->subkeys.size() != y->subkeys.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x->subkeys.size(); ++i) {
            pending.emplace_back(x->subkeys[i].get(), y->subkeys[i].get());
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    yx::MemoryRegistry first;
    std::string error;
    auto file = yx::wine::WineRegistryFile::Load(text, first.CurrentUserRoot(), &error,
                                                 yx::wine::WineRegistryFile::Values::kNow);
    if (!file) {
        Check(!error.empty());
        return 0;
    }

    // Unchanged, the file is written back as it was read: the same store again.
    std::optional<std::string> same = file->Serialize(first.CurrentUserRoot(), kNow, &error);
    Check(same.has_value());
    {
        yx::MemoryRegistry again;
        auto reread = yx::wine::WineRegistryFile::Load(*same, again.CurrentUserRoot(), &error,
                                                       yx::wine::WineRegistryFile::Values::kNow);
        Check(reread.has_value() && SameTree(first.CurrentUserRoot(), again.CurrentUserRoot()));
    }

    // Every key written anew by the writer itself.
    TouchAll(first.CurrentUserRoot());
    std::optional<std::string> rewritten = file->Serialize(first.CurrentUserRoot(), kNow, &error);
    Check(rewritten.has_value());
    yx::MemoryRegistry second;
    auto reread = yx::wine::WineRegistryFile::Load(*rewritten, second.CurrentUserRoot(), &error,
                                                   yx::wine::WineRegistryFile::Values::kNow);
    Check(reread.has_value());
    Check(SameTree(first.CurrentUserRoot(), second.CurrentUserRoot()));
    return 0;
}
