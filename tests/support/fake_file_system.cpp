/*
 * Keeps a pretend Windows file tree in memory under case-folded paths: paths_ decides what exists,
 * and files_ tells where readable content comes from. Adding a file enters it in both, so a
 * readable file also exists. Setup calls leave changes_ alone, while a successful CreateDirectory
 * and each ShellCopy raise it.
 */
#include "tests/support/fake_file_system.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/case_fold.h"

namespace yx::test {

// Stops at three characters so that a root such as "C:\" keeps its backslash, while "C:\A\" and
// "C:\A" share one key.
std::u16string FakeFileSystem::Key(std::u16string_view path) {
    // PathFileExistsW accepts a trailing backslash.
    while (path.size() > 3 && path.back() == u'\\') {
        path.remove_suffix(1);
    }
    std::u16string key(path);
    for (char16_t& c : key) {
        c = FoldCase(c);
    }
    return key;
}

void FakeFileSystem::AddPath(std::u16string_view windowsPath) { paths_.insert(Key(windowsPath)); }

void FakeFileSystem::MapFile(std::u16string_view windowsPath, std::filesystem::path realFile) {
    AddPath(windowsPath);
    // Without bytes, the content is read from the real file at each request.
    files_[Key(windowsPath)] = Content{std::move(realFile), std::nullopt};
}

void FakeFileSystem::AddFile(std::u16string_view windowsPath, std::vector<std::uint8_t> bytes) {
    AddPath(windowsPath);
    files_[Key(windowsPath)] = Content{{}, std::move(bytes)};
}

void FakeFileSystem::AddFile(std::u16string_view windowsPath, std::string_view text) {
    AddFile(windowsPath, std::vector<std::uint8_t>(text.begin(), text.end()));
}

bool FakeFileSystem::PathExists(std::u16string_view path) {
    return !path.empty() && paths_.count(Key(path)) != 0;
}

bool FakeFileSystem::CreateDirectory(std::u16string_view path) {
    const std::u16string key = Key(path);
    // The parent must exist unless it is the drive root: "C:\A" has its last backslash at index 2
    // and passes, while "C:\A\B" has it at 4 and needs "C:\A".
    const std::size_t slash = key.rfind(u'\\');
    if (paths_.count(key) != 0 || slash == std::u16string::npos ||
        (slash > 2 && paths_.count(key.substr(0, slash)) == 0)) {
        return false;
    }
    paths_.insert(key);
    ++changes_;
    return true;
}

int FakeFileSystem::ShellCopy(const ShellCopyRequest& request) {
    copies_.push_back(request);
    ++changes_;
    return shell::kOk;
}

std::vector<FileEntry> FakeFileSystem::FindFiles(std::u16string_view) { return {}; }

std::optional<std::vector<std::uint8_t>> FakeFileSystem::ReadFileBytes(std::u16string_view path) {
    auto it = files_.find(Key(path));
    if (it == files_.end()) {
        return std::nullopt;
    }
    // Tests for presence, so an empty file given as bytes is still readable.
    if (it->second.bytes) {
        return it->second.bytes;
    }
    std::ifstream in(it->second.realFile, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

std::optional<FileStatus> FakeFileSystem::StatusOf(std::u16string_view path) {
    // A path added without content exists but has no status.
    const std::optional<std::vector<std::uint8_t>> bytes = ReadFileBytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    return FileStatus{bytes->size(), 0};
}

std::filesystem::path TestDataPath(std::string_view relative) {
    const char* root = std::getenv("YX_TEST_DATA");
    return std::filesystem::path(root != nullptr ? root : "data") / relative;
}

}  // namespace yx::test
