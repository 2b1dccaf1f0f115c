// Real directories below the Windows temporary directory, reached through the real shell and
// file API, for the file suites in the Windows world.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/windows_api.h"
#include "tests/support/file_world.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

// The fixture's own file operations reach past MAX_PATH through the "\\?\" form, so that a
// test can lay out deeper trees than the shell under test can copy.
fs::path Host(std::u16string_view path) {
    // MAX_PATH is 260, so the long form starts at 248 characters, where CreateDirectoryW stops
    // taking plain paths. A path that already starts with two backslashes is left alone: it is a
    // network path, which needs a different prefix, or has the long form already. The prefix also
    // turns off path normalisation, so long paths must be absolute and use backslashes.
    std::wstring wide = Wide(path);
    if (wide.size() >= MAX_PATH - 12 && wide.rfind(L"\\\\", 0) != 0) {
        wide.insert(0, L"\\\\?\\");
    }
    return fs::path(wide);
}

// The process id separates test processes that run at the same time, the tick count separates runs
// that get the same id again, and the counter separates worlds within one process.
std::u16string UniqueRoot() {
    static std::atomic<unsigned> counter{0};
    const fs::path root = fs::temp_directory_path() /
                          (L"YxTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++));
    std::wstring text = root.wstring();
    std::replace(text.begin(), text.end(), L'/', L'\\');
    while (text.size() > 3 && text.back() == L'\\') {
        text.pop_back();
    }
    return Narrow16(text);
}

// 100-nanosecond intervals between 1601 and 1970.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;

// Owns one directory below the temporary directory from construction to destruction.
// Win32FileSystem gets the plain paths a test passes to it, while the stream and std::filesystem
// helpers go through Host.
class Win32FileWorld final : public FileWorld {
  public:
    Win32FileWorld() : root_(UniqueRoot()) { MakeDirectory(root_); }
    ~Win32FileWorld() override {
        // Read-only files would keep their directories; paths past MAX_PATH may fail to list.
        std::error_code error;
        // Error codes are used throughout because an exception leaving a destructor ends the
        // process. The attributes must be reset before remove_all, which still runs when the
        // listing stops early.
        for (auto it = fs::recursive_directory_iterator(Host(root_), error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(Host(root_), error);
    }

    IFileSystem& Files() override { return files_; }
    bool TellsCopiedFiles() const override { return false; }
    std::u16string Root() const override { return root_; }

    void WriteFile(std::u16string_view path, std::string_view content) override {
        const fs::path host = Host(path);
        fs::create_directories(host.parent_path());
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out << content;
        EXPECT_TRUE(out.good()) << host;
    }
    void MakeDirectory(std::u16string_view path) override { fs::create_directories(Host(path)); }
    OwnPath OwnPathOf(std::u16string_view path) const override { return OwnPath(path); }
    std::optional<std::string> ReadFile(std::u16string_view path) override {
        std::ifstream in(Host(path), std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    void SetReadOnly(std::u16string_view path) override {
        EXPECT_TRUE(SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    }
    void SetModificationTime(std::u16string_view path, std::int64_t seconds) override {
        // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory, so directories can
        // get a time too. Asking only for FILE_WRITE_ATTRIBUTES also works on a file already
        // marked read-only.
        HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        // On failure this returns from the helper, so an invalid handle reaches neither
        // SetFileTime nor CloseHandle.
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // A second has 10,000,000 intervals, so second 1 becomes 116444736010000000. FILETIME
        // wants that number as its low and high 32 bits.
        const std::int64_t ticks = seconds * 10000000 + kUnixEpochInFileTime;
        FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
        CloseHandle(file);
    }
    std::optional<std::int64_t> ModificationTime(std::u16string_view path) override {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
            return std::nullopt;
        }
        // The high half is widened before the shift, which would otherwise push its bits out of
        // 32. The low half is unsigned, so it fills the lower bits without touching the upper
        // ones.
        const std::int64_t ticks =
            (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
            data.ftLastWriteTime.dwLowDateTime;
        return (ticks - kUnixEpochInFileTime) / 10000000;
    }
    std::string DumpTree(std::u16string_view path) override {
        const fs::path base = Host(path);
        std::error_code error;
        if (!fs::is_directory(base, error)) {
            return {};
        }
        std::vector<std::string> lines;
        for (auto it = fs::recursive_directory_iterator(base, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            // Cut off as text: fs::relative would resolve the "\\?\" form.
            std::string relative =
                Utf8(fs::path(it->path().wstring().substr(base.wstring().size() + 1)));
            // generic_u8string writes forward slashes, so they are turned back to give the same
            // text as the dump in the POSIX world.
            std::replace(relative.begin(), relative.end(), '/', '\\');
            if (it->is_directory()) {
                lines.push_back(relative + "\\");
            } else {
                std::ifstream in(it->path(), std::ios::binary);
                std::ostringstream content;
                content << in.rdbuf();
                lines.push_back(relative + " = \"" + content.str() + "\"");
            }
        }
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& line : lines) {
            out += line + "\n";
        }
        return out;
    }

  private:
    // Copies the UTF-8 bytes one by one into a plain string. path.string() would convert to the
    // active code page instead and could lose characters.
    static std::string Utf8(const fs::path& path) {
        const std::u8string text = path.generic_u8string();
        return std::string(text.begin(), text.end());
    }

    std::u16string root_;
    Win32FileSystem files_;
};

}  // namespace

std::unique_ptr<FileWorld> CreateFileWorldUnderTest() { return std::make_unique<Win32FileWorld>(); }

}  // namespace yx::test
