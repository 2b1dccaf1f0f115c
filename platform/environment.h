#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yx {

// The environment a REG_EXPAND_SZ value is expanded in, as ExpandEnvironmentStringsW does:
// every "%NAME%" of a variable that is set becomes its value, compared without regard to
// letter case; an unknown one, and a "%" without its closing one, stay as written.
class IEnvironment {
  public:
    IEnvironment() = default;
    IEnvironment(const IEnvironment&) = delete;
    IEnvironment& operator=(const IEnvironment&) = delete;
    virtual ~IEnvironment() = default;

    virtual std::u16string Expand(std::u16string_view text) = 0;
};

// Variables by name, the last one set of a name winning, and their expansion.
class VariableTable {
  public:
    void Set(std::u16string_view name, std::u16string_view value);
    // Null when the variable is not set.
    const std::u16string* Find(std::u16string_view name) const;
    std::u16string Expand(std::u16string_view text) const;

  private:
    std::vector<std::pair<std::u16string, std::u16string>> variables_;
};

// An environment of exactly the variables it is given.
class TableEnvironment final : public IEnvironment {
  public:
    TableEnvironment() = default;
    explicit TableEnvironment(VariableTable table) : table_(std::move(table)) {}
    std::u16string Expand(std::u16string_view text) override { return table_.Expand(text); }
    VariableTable& Table() { return table_; }

  private:
    VariableTable table_;
};

// An environment with no variables at all, for a session given none: it expands nothing.
IEnvironment& NoEnvironment();

}  // namespace yx
