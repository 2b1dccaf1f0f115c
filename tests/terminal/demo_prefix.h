#pragma once

#include <map>
#include <string>

#include "tests/linux/wine_test_support.h"

namespace yx::test {

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh demo prefix (samples/make-demo-prefix) in a scratch directory, and yxmigrate run
// on it without a terminal.
class DemoPrefix {
  public:
    DemoPrefix();

    const std::string& Path() const { return m_prefix; }
    // yxmigrate with --prefix and arguments; ORVIK 2010's directory when app is true.
    CommandResult Run(const std::string& arguments, bool app = true) const;

    // Every file and directory below the prefix: content, mode and modification time of each
    // file, the mode of each directory. The command's own lock file is left out, and so are
    // the backups unless asked for. With inodes, a file written anew differs even when its
    // bytes and times came back the same.
    std::map<std::string, std::string> Tree(bool withBackups = false,
                                            bool withInodes = false) const;
    // Every key of the current user's registry file, in the suites' text form.
    std::string UserRegistry() const;

  private:
    ScratchDirectory m_scratch;
    std::string m_prefix;
};

inline constexpr char kDemoAppDir[] = "C:\\Program Files\\Tarnwick\\ORVIK 2010";

// Where yxmigrate keeps the demo prefix's backups, below the prefix: the user's local
// application data, in the folder the library keeps its own in.
inline constexpr char kDemoLibraryFolder[] = "/drive_c/users/orvik/AppData/Local/YxMiglib";
inline constexpr char kDemoBackups[] = "/drive_c/users/orvik/AppData/Local/YxMiglib/Backups";
// Where earlier versions kept them: the prefix's own folder.
inline constexpr char kPrefixBackups[] = "/yxmigrate-backups";

// The status of a migration of the whole demo: it passes over a value larger than a value may
// be and a key its ORVIK 2009 lacks. Without "sysvars" it passes over nothing (status 0).
inline constexpr int kDemoMigrated = 9;

std::string Quoted(const std::string& text);

// The paths whose entries differ between two trees, one a line with both entries: empty
// when the trees are the same.
std::string Differences(const std::map<std::string, std::string>& actual,
                        const std::map<std::string, std::string>& expected);

}  // namespace yx::test
