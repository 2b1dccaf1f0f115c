/*
 * Runs the command on a throwaway demo prefix and turns what it leaves on disk into comparable
 * text. The constructor has a script build the prefix, Run executes the command through the shell,
 * and Tree and UserRegistry read the result back. Trees taken before and after a Run can be handed
 * to Differences.
 */
#include "tests/terminal/demo_prefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/memory/memory_registry.h"
#include "platform/posix/wine_registry_file.h"
#include "tests/support/registry_text.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Makes one shell word of the text. A single quote cannot be escaped inside single quotes, so it
// closes them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string Differences(const std::map<std::string, std::string>& actual,
                        const std::map<std::string, std::string>& expected) {
    std::string text;
    auto entry = [](const std::map<std::string, std::string>& tree, const std::string& path) {
        auto it = tree.find(path);
        return it == tree.end() ? std::string("(none)") : it->second.substr(0, 80);
    };
    // The union of both sides' paths, so that a path only one tree has is reported too, with
    // "(none)" for the other. The set also puts the lines in path order.
    std::set<std::string> paths;
    for (const auto& [path, value] : actual) {
        paths.insert(path);
    }
    for (const auto& [path, value] : expected) {
        paths.insert(path);
    }
    for (const std::string& path : paths) {
        if (entry(actual, path) != entry(expected, path)) {
            text +=
                path + ": " + entry(actual, path) + " | expected " + entry(expected, path) + "\n";
        }
    }
    return text;
}

// The scratch directory is declared before the prefix path and so exists when the path is built
// from it.
DemoPrefix::DemoPrefix() : m_prefix(m_scratch.path() + "/demo") {
    const std::string make =
        std::string(YX_DEMO_PREFIX_SCRIPT) + " " + Quoted(m_prefix) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(make.c_str()), 0);
}

// The arguments go to the shell as written, so a caller passes anything with spaces or quotes
// through Quoted first. Output files sit beside the prefix, where Tree does not see them, and each
// run overwrites them.
CommandResult DemoPrefix::Run(const std::string& arguments, bool app) const {
    const std::string out = m_scratch.path() + "/out";
    const std::string err = m_scratch.path() + "/err";
    // The arguments first: "undo" must come first of all.
    std::string command = std::string("env -u WINEPREFIX ") + YX_COMMAND + " " + arguments +
                          " --prefix " + Quoted(m_prefix);
    if (app) {
        command += std::string(" --app-dir ") + Quoted(kDemoAppDir);
    }
    command += " </dev/null >" + out + " 2>" + err;
    const int raw = std::system(command.c_str());
    CommandResult result;
    // -1 stands for a command that did not exit normally.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFileText(out);
    result.err = ReadFileText(err);
    return result;
}

std::map<std::string, std::string> DemoPrefix::Tree(bool withBackups, bool withInodes) const {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(m_prefix); it != fs::end(it); ++it) {
        // Lexically: the drive links (z: is /) must not be followed.
        const std::string relative = it->path().lexically_relative(m_prefix).string();
        if (relative == ".yxmigrate.lock" || relative == ".yxmigrate.lock.pid") {
            continue;
        }
        // The constants start with a slash and relative paths do not, hence the + 1. Finding the
        // text at position 0 means the path starts with it, and the whole folder is then passed
        // over.
        if (!withBackups && (relative.rfind(kPrefixBackups + 1, 0) == 0 ||
                             relative.rfind(kDemoLibraryFolder + 1, 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat info {};
        EXPECT_EQ(::lstat(it->path().c_str(), &info), 0);
        // st_mode holds the file type beside the permissions, so a file turned into a directory
        // differs as well. A regular file with mode 0644 reads 33188.
        std::string entry = "mode " + std::to_string(info.st_mode);
        if (withInodes) {
            entry += " inode " + std::to_string(info.st_ino);
        }
        if (S_ISREG(info.st_mode)) {
            entry += " mtime " + std::to_string(info.st_mtim.tv_sec) + "." +
                     std::to_string(info.st_mtim.tv_nsec) + " " + ReadFileText(it->path());
        } else if (S_ISLNK(info.st_mode)) {
            entry += " -> " + fs::read_symlink(it->path()).string();
            it.disable_recursion_pending();
        }
        tree[relative] = entry;
    }
    return tree;
}

// Loads the file into a store of its own and dumps it from Software down; keys beside Software do
// not appear.
std::string DemoPrefix::UserRegistry() const {
    MemoryRegistry store;
    std::string error;
    auto file =
        wine::WineRegistryFile::Load(ReadFileText(m_prefix + "/user.reg"), store.CurrentUserRoot(),
                                     &error, wine::WineRegistryFile::Values::kNow);
    EXPECT_TRUE(file.has_value()) << error;
    return DumpRegistryText(store, CurrentUserHive(), u"Software");
}

}  // namespace yx::test
