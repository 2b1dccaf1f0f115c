#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bundle/reg_text.h"
#include "platform/memory/memory_registry.h"
#include "platform/registry.h"

namespace yx::bundle {

// One key the overlay shows: its path below the tree's root ("" for the root itself).
struct OverlayKey {
    std::u16string path;
    std::vector<RegTextValue> values;
};

// A subtree shown in place of whatever the real registry holds there.
struct OverlayTree {
    RegKey hive = nullptr;
    std::u16string root;  // below the hive
    std::vector<OverlayKey> keys;
};

// The real registry with a few subtrees replaced by keys held in memory. Below a tree's root
// only the shown keys are seen, and they are read only: a write there is refused with 5. The
// keys above a root are the real ones (or, where the real registry lacks them, empty keys
// that exist only to lead to the root), and their subkeys include the way down to it.
// Everything else passes to the real registry unchanged, result codes and all.
class OverlayRegistry final : public IRegistry {
  public:
    OverlayRegistry(IRegistry& real, const std::vector<OverlayTree>& trees);
    // Closes what callers left open.
    ~OverlayRegistry() override;

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override;
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult CloseKey(RegKey key) override;
    RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override;
    RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override;
    RegResult QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* dataSize) override;
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override;
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override;
    RegResult DeleteValue(RegKey key, const char16_t* name) override;

  private:
    enum class Kind {
        kReal,   // passed through
        kShown,  // at or below a tree's root: the keys in memory
        kAbove,  // on the way to a root: the real key, if any, and the way down
    };
    struct Handle {
        Kind kind = Kind::kReal;
        RegKey inner = nullptr;  // of real_ or shown_; null for a key above that is not real
        RegKey hive = nullptr;
        // For kAbove only: the path's parts folded, and as they were spelled.
        std::vector<std::u16string> parts;
        std::vector<std::u16string> spelled;
    };
    struct Root {
        RegKey hive;
        std::vector<std::u16string> parts;    // folded
        std::vector<std::u16string> spelled;  // as given, for the way down
    };

    Handle* Find(RegKey key);
    Kind KindOf(RegKey hive, const std::vector<std::u16string>& parts) const;
    RegKey Wrap(Handle handle);
    // Opens or creates the key parent\subKey.
    RegResult Reach(RegKey parent, const char16_t* subKey, std::uint32_t access, bool create,
                    std::uint32_t options, RegKey* result, std::uint32_t* disposition);
    // The names of shown keys that lie just below a key above a root.
    std::vector<std::u16string> WayDown(const Handle& above) const;

    IRegistry& real_;
    MemoryRegistry shown_;
    std::vector<Root> roots_;
    Handle currentUser_;
    Handle localMachine_;
    std::unordered_map<RegKey, std::unique_ptr<Handle>> handles_;
};

}  // namespace yx::bundle
