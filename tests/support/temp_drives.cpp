/*
 * Builds a throwaway host directory with one folder each for C: and D:, and maps the letters to
 * them in a drive table. Host resolves Windows paths through that table, and the destructor
 * deletes the tree, so a path it returned is of use only while the object lives.
 */
#include "tests/support/temp_drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace yx::test {

TempDrives::TempDrives() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/yxdrives-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory";
    }
    base_ = pattern;
    std::filesystem::create_directories(base_ + "/c");
    std::filesystem::create_directories(base_ + "/d");
    table_.Map(u'C', base_ + "/c");
    table_.Map(u'D', base_ + "/d");
}

TempDrives::~TempDrives() {
    std::error_code ignored;
    // Read-only directories would keep their entries from being removed.
    for (auto it = std::filesystem::recursive_directory_iterator(base_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Changing permissions follows links, so a link is left out to keep its target untouched.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(base_, ignored);
}

std::string TempDrives::Host(std::u16string_view windowsPath) const {
    std::optional<std::string> host = table_.Resolve(windowsPath);
    EXPECT_TRUE(host.has_value()) << "not a path on a test drive";
    // An unresolved path fails the test but still yields a name below the base.
    return host.value_or(base_ + "/unmapped");
}

}  // namespace yx::test
