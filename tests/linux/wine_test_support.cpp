/*
 * Moves whole files and streams in and out of strings, keeps a temporary directory for as long as
 * its holder lives, and writes or reads single registry values through IRegistry. Most failures
 * are reported through GoogleTest, so those helpers belong inside a running test. The registry
 * setters share one path: create the key, set the value, close the key. Reading back a string
 * reports a failure as a marker text instead.
 */
#include "tests/linux/wine_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace yx::test {

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReadStream(std::FILE* file) {
    std::rewind(file);
    std::string text;
    // The int keeps a 0xFF byte distinct from EOF.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A failed ASSERT returns from this function only; the calling test runs on.
void RewriteInPlaceKeepingTimes(const std::string& path, const std::string& text) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    // Without O_TRUNC, text shorter than the file leaves the old tail in place.
    EXPECT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    // Taken before the write, which moves the modification time, and put back after it.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
    ::close(fd);
}

std::string ReadTestData(const std::string& name) {
    const char* dir = std::getenv("YX_TEST_DATA");
    const std::string path = std::string(dir == nullptr ? "." : dir) + "/" + name;
    std::string text = ReadFileText(path);
    EXPECT_FALSE(text.empty()) << "missing test data " << path;
    return text;
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "yxtest-XXXXXX").string();
    // mkdtemp fills in the X's within the string itself, so it needs a writable buffer.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scratch directory";
    }
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

RegKey CreateOrFail(IRegistry& registry, RegKey hive, const std::u16string& path) {
    RegKey key = nullptr;
    EXPECT_EQ(registry.CreateKey(hive, path.c_str(), reg::kOptionNonVolatile, reg::kKeyReadWrite,
                                 &key, nullptr),
              reg::kSuccess);
    return key;
}

}  // namespace

void SetString(IRegistry& registry, RegKey hive, const std::u16string& path,
               const std::u16string& name, const std::u16string& text) {
    RegKey key = CreateOrFail(registry, hive, path);
    // The size is in bytes and counts the terminator: "abc" gives (3 + 1) * 2 = 8.
    EXPECT_EQ(registry.SetValue(key, name.c_str(), reg::kTypeSz,
                                reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                static_cast<std::uint32_t>((text.size() + 1) * 2)),
              reg::kSuccess);
    registry.CloseKey(key);
}

void SetDword(IRegistry& registry, RegKey hive, const std::u16string& path,
              const std::u16string& name, std::uint32_t value) {
    RegKey key = CreateOrFail(registry, hive, path);
    // Lowest byte first whatever the host's order: 0x12345678 becomes 78 56 34 12.
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    EXPECT_EQ(registry.SetValue(key, name.c_str(), reg::kTypeDword, bytes, 4), reg::kSuccess);
    registry.CloseKey(key);
}

std::u16string GetString(IRegistry& registry, RegKey hive, const std::u16string& path,
                         const std::u16string& name) {
    RegKey key = nullptr;
    if (registry.OpenKey(hive, path.c_str(), reg::kKeyRead, &key) != reg::kSuccess) {
        return u"<no key>";
    }
    std::uint8_t data[2048];
    std::uint32_t size = sizeof data;
    std::uint32_t type = 0;
    const RegResult code = registry.QueryValue(key, name.c_str(), &type, data, &size);
    registry.CloseKey(key);
    if (code != reg::kSuccess) {
        return u"<no value>";
    }
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    // Drops one terminator: 8 stored bytes make 4 units, returned as 3 characters.
    if (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    return text;
}

std::string SectionOf(const std::string& file, const std::string& key) {
    // The newline ties the match to a line's start, and the "]" keeps a key from matching its
    // subkeys.
    const std::string start = "\n[" + key + "]";
    const auto begin = file.find(start);
    if (begin == std::string::npos) {
        return {};
    }
    // Starting at begin + 1 avoids finding this section's own header again.
    auto end = file.find("\n[", begin + 1);
    if (end == std::string::npos) {
        end = file.size();
    }
    // For "\n[A]\nx\n[B]" and key A, begin is 0 and end 6, giving "[A]\nx".
    return file.substr(begin + 1, end - begin - 1);
}

}  // namespace yx::test
