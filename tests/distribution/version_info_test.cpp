// The version resource of each shipped file: the project's version as file and product
// version, in the fixed part and in the texts, with the maker, a description and the file's
// own name, in the language of the file's texts.
#include <gtest/gtest.h>

#include <cwchar>
#include <cwctype>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

namespace {

// Checks the version resource of each file listed in kShippedFiles, one test run per row. SetUp
// reads the file's whole version block into data_, and both the test body and Text query that one
// buffer, so a fatal failure in SetUp keeps the body from running. The row's language is used
// twice, as the expected translation entry and as part of the path to the string block, so a
// resource built in another language fails on its texts as well.
struct ShippedFile {
    const wchar_t* name;
    DWORD fileType;
    WORD language;
};

constexpr ShippedFile kShippedFiles[] = {
    {L"YxMiglib.dll", VFT_DLL, 0x0409},
    {L"MigrateRes.dll", VFT_DLL, 0x0407},
    {L"MigrateHost.exe", VFT_APP, 0x0409},
    {L"yxmigrate.exe", VFT_APP, 0x0409},
};

// GoogleTest finds this by argument-dependent lookup and would otherwise print the struct as raw
// bytes. The cast to char keeps names readable only while they are ASCII.
void PrintTo(const ShippedFile& file, std::ostream* out) {
    for (const wchar_t* c = file.name; *c != L'\0'; ++c) {
        *out << static_cast<char>(*c);
    }
}

class VersionInfoTest : public ::testing::TestWithParam<ShippedFile> {
  protected:
    void SetUp() override {
        const std::wstring path = std::wstring(YX_WINDOWS_BIN_DIR) + L"\\" + GetParam().name;
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource in " << path << ": " << GetLastError();
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data_.data()));
    }

    // The text of a StringFileInfo value in the block of the file's language, Unicode.
    std::wstring Text(const wchar_t* name) {
        wchar_t query[64];
        // For language 0x0407 and FileVersion this gives \StringFileInfo\040704b0\FileVersion;
        // 04b0 is 1200 in hexadecimal, the code page checked in the translation entry. The longest
        // name asked for, OriginalFilename, takes 42 of the 64 characters, NUL included.
        std::swprintf(query, 64, L"\\StringFileInfo\\%04x04b0\\%ls", GetParam().language, name);
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), query, &value, &length) || length == 0) {
            return L"(none)";
        }
        return static_cast<const wchar_t*>(value);
    }

    std::vector<unsigned char> data_;
};

TEST_P(VersionInfoTest, CarriesTheProjectVersionAndNamesTheFile) {
    void* block = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", &block, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(block);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    const DWORD versionMs = (YX_PROJECT_VERSION_MAJOR << 16) | YX_PROJECT_VERSION_MINOR;
    const DWORD versionLs = (YX_PROJECT_VERSION_PATCH << 16) | YX_PROJECT_VERSION_TWEAK;
    EXPECT_EQ(fixed.dwFileVersionMS, versionMs);
    EXPECT_EQ(fixed.dwFileVersionLS, versionLs);
    EXPECT_EQ(fixed.dwProductVersionMS, versionMs);
    EXPECT_EQ(fixed.dwProductVersionLS, versionLs);
    EXPECT_EQ(fixed.dwFileType, GetParam().fileType);

    ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &block, &length));
    // One language and code page pair is two WORDs, so four bytes also means that exactly one
    // translation is listed.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<const WORD*>(block)[0], GetParam().language);
    EXPECT_EQ(static_cast<const WORD*>(block)[1], 1200) << "Unicode";

    EXPECT_EQ(Text(L"FileVersion"), YX_PROJECT_VERSION);
    EXPECT_EQ(Text(L"ProductVersion"), YX_PROJECT_VERSION);
    EXPECT_EQ(Text(L"CompanyName"), L"Tarnwick");
    EXPECT_EQ(Text(L"OriginalFilename"), GetParam().name);
    EXPECT_NE(Text(L"FileDescription"), L"(none)");
}

INSTANTIATE_TEST_SUITE_P(ShippedFiles, VersionInfoTest, ::testing::ValuesIn(kShippedFiles),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // YxMiglib.dll becomes YxMiglib_dll.
                             std::string name;
                             for (const wchar_t* c = info.param.name; *c != L'\0'; ++c) {
                                 name += std::iswalnum(*c) ? static_cast<char>(*c) : '_';
                             }
                             return name;
                         });

}  // namespace
