// A bundle's profile.reg read by a real client: Wine's reg import takes it into a prefix of
// its own, and its reg export of what it took gives back the same text, byte for byte.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>

#include "bundle/key_tree.h"
#include "bundle/reg_text.h"
#include "common/utf.h"
#include "platform/posix/wine_prefix_registry.h"
#include "tests/linux/wine_process.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

using test::Quoted;
using test::WineProcess;

// Runs real Wine on .reg text and compares what Wine holds or writes with what went in. The first
// test adds awkward values to a demo profile, exports a bundle, unpacks profile.reg from it, then
// has Wine import that text and export it again for a comparison of raw bytes. The second writes
// .reg text straight from key structures and, once Wine has stopped, reads the imported key out of
// the prefix itself. Both share one Wine prefix made before the first test, and both are skipped
// where Wine is absent.
constexpr char16_t kProfile[] = u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Default";

// Gives one entry's bytes. An archive that does not open is reported with EXPECT, since ASSERT
// cannot be used in a function that returns a value, and the result is then empty. A missing entry
// gives an empty string too, with no failure of its own.
std::string EntryOf(const std::string& archivePath, const char* name) {
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, nullptr);
    EXPECT_NE(archive, nullptr);
    if (archive == nullptr) {
        return {};
    }
    std::string bytes;
    zip_file_t* file = zip_fopen(archive, name, 0);
    char buffer[4096];
    // zip_fread gives the bytes read, 0 at the end and -1 on an error, so both of the latter end
    // the loop. The null check comes first because zip_fopen gives null for a name the archive
    // lacks.
    for (zip_int64_t got; file != nullptr && (got = zip_fread(file, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (file != nullptr) {
        zip_fclose(file);
    }
    // Closes the archive without writing anything back.
    zip_discard(archive);
    return bytes;
}

// Registry string data: each UTF-16 unit low byte first, then a two-byte NUL. U+00E9 becomes e9
// 00, U+1F600 is a surrogate pair and becomes 3d d8 00 de, and an empty text still gives the two
// zero bytes.
std::vector<std::uint8_t> Utf16Data(std::u16string_view text) {
    std::vector<std::uint8_t> data;
    for (const char16_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xff));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.insert(data.end(), {0, 0});
    return data;
}

// Returns void so that ASSERT can be used here. A failed ASSERT leaves this helper alone: the
// calling test is marked failed but goes on.
void SetValues(IRegistry& registry, const std::u16string& path,
               const std::vector<bundle::RegTextValue>& values) {
    RegKey key = nullptr;
    ASSERT_EQ(
        registry.CreateKey(CurrentUserHive(), path.c_str(), 0, reg::kKeyReadWrite, &key, nullptr),
        reg::kSuccess);
    for (const bundle::RegTextValue& value : values) {
        // The size is in bytes and counts whatever NUL the data already holds; a value without
        // data is set with size 0.
        ASSERT_EQ(registry.SetValue(key, value.name.c_str(), value.type, value.data.data(),
                                    static_cast<std::uint32_t>(value.data.size())),
                  reg::kSuccess);
    }
    registry.CloseKey(key);
}

// One Wine prefix for the suite: making one takes seconds.
class BundleWineTest : public ::testing::Test {
  protected:
    // Runs once, before the first test. A prefix that could not be made leaves created_ false,
    // which SetUp then reports for each test.
    static void SetUpTestSuite() {
        if (WineProcess::Available()) {
            scratch_ = new test::ScratchDirectory;
            wine_ = scratch_->path() + "/wine";
            created_ = WineProcess::CreatePrefix(wine_);
        }
    }
    static void TearDownTestSuite() {
        // Still null when Wine was absent, and deleting null does nothing.
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override {
        // Checked before created_, which is false without Wine as well: the other order would turn
        // a skip into a failure. Either outcome keeps the test's body from running.
        if (!WineProcess::Available()) {
            GTEST_SKIP() << "Wine is not installed";
        }
        ASSERT_TRUE(created_);
    }

    // Static because gtest makes a new fixture object for each test, while the prefix has to
    // outlive them.
    static inline test::ScratchDirectory* scratch_ = nullptr;
    static inline std::string wine_;
    static inline bool created_ = false;
};

TEST_F(BundleWineTest, RegImportTakesTheProfileAndRegExportGivesItBack) {
    test::DemoPrefix demo;
    {
        // What the demo's profile lacks of what regedit's text must carry.
        wine::PrefixError error;
        auto registry = wine::WinePrefixRegistry::Open(demo.Path(), {}, &error);
        ASSERT_NE(registry, nullptr) << error.message;
        // With i * 7 cut to a byte (i = 37 gives 259, stored as 3), 300 bytes pass through all 256
        // byte values.
        std::vector<std::uint8_t> binary(300);
        for (std::size_t i = 0; i < binary.size(); ++i) {
            binary[i] = static_cast<std::uint8_t>(i * 7);
        }
        // The empty name is the key's default value. The two equal binaries differ in where they
        // fold: "b"=hex: takes 8 columns, so 23 bytes of three columns reach 77, while the long
        // name takes 50 and leaves room for 9.
        SetValues(registry->Registry(), std::u16string(kProfile) + u"\\Extra \u00e9t\u00e9",
                  {{u"", reg::kTypeSz, Utf16Data(u"the default")},
                   {u"quoted \"name\" \\", reg::kTypeSz, Utf16Data(u"C:\\a \"b\"\r\nnext line")},
                   {u"\u20ac \u4e2d\u6587", reg::kTypeSz, Utf16Data(u"\u00e9t\u00e9 \U0001F600")},
                   {u"empty", reg::kTypeSz, Utf16Data(u"")},
                   {u"empty binary", reg::kTypeBinary, {}},
                   {u"qword", reg::kTypeQword, {1, 2, 3, 4, 5, 6, 7, 8}},
                   {u"none", reg::kTypeNone, {0xff, 0}},
                   {u"b", reg::kTypeBinary, binary},
                   {u"a much longer name so the fold comes sooner", reg::kTypeBinary, binary}});
        // Has to come before the export command, which works on the prefix by itself.
        ASSERT_EQ(registry->Save().status, wine::PrefixStatus::kOk);
    }
    const std::string bundlePath = scratch_->path() + "/settings.yxmig";
    const test::CommandResult exported = demo.Run("export " + Quoted(bundlePath));
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string profileText = EntryOf(bundlePath, "profile.reg");
    // drive_c is the prefix's C: drive, so this is the C:\profile.reg that reg import is given.
    test::WriteFileText(wine_ + "/drive_c/profile.reg", profileText);

    WineProcess wine(wine_);
    int status = 0;
    const std::string imported = wine.Run("reg import 'C:\\profile.reg'", &status);
    ASSERT_EQ(status, 0) << imported;
    // The export takes in subkeys, so the added key is compared too. The quotes keep a path with
    // blanks as one argument, and /y overwrites without asking.
    const std::string back =
        wine.Run("reg export 'HKCU\\" + Utf16ToUtf8(kProfile) + "' 'C:\\back.reg' /y", &status);
    ASSERT_EQ(status, 0) << back;
    // Order, escapes and fold columns have to agree as well as the data. A plain truth check keeps
    // a failure from printing both UTF-16 texts.
    EXPECT_TRUE(profileText == test::ReadFileText(wine_ + "/drive_c/back.reg"))
        << "reg export of what reg import took differs from the bundle's profile.reg";
}

TEST_F(BundleWineTest, RegImportKeepsWhatRegeditsQuotedFormWouldLose) {
    // A string with a NUL inside or with no bytes, a DWORD of two bytes: written as hex(N).
    // (A string without its NUL is written so too, but any client's RegSetValueExW gives it
    // back the NUL it lacks, as Windows does.)
    const std::vector<bundle::RegTextKey> keys = {
        {u"HKEY_CURRENT_USER\\Software\\YxBundle",
         {{u"NUL inside", reg::kTypeSz, {'a', 0, 0, 0, 'b', 0, 0, 0}},
          {u"short dword", reg::kTypeDword, {1, 2}},
          {u"nothing", reg::kTypeSz, {}}}}};
    test::WriteFileText(wine_ + "/drive_c/raw.reg", bundle::WriteRegText(keys));
    {
        WineProcess wine(wine_);
        int status = 0;
        const std::string imported = wine.Run("reg import 'C:\\raw.reg'", &status);
        ASSERT_EQ(status, 0) << imported;
    }  // the server saves user.reg as it stops
    wine::PrefixError error;
    // Opened after the block above has ended; any earlier, the file could still lack the imported
    // values.
    auto registry = wine::WinePrefixRegistry::Open(wine_, {}, &error);
    ASSERT_NE(registry, nullptr) << error.message;
    std::string readError;
    const auto read = bundle::ReadKeyTree(registry->Registry(), CurrentUserHive(),
                                          u"HKEY_CURRENT_USER", u"Software\\YxBundle", &readError);
    ASSERT_TRUE(read.has_value()) << readError;
    ASSERT_EQ(read->size(), 1u);
    for (const bundle::RegTextValue& expected : keys[0].values) {
        // Looked up by name, so the order in which the values come back does not matter.
        const auto found =
            std::find_if(read->front().values.begin(), read->front().values.end(),
                         [&](const auto& value) { return value.name == expected.name; });
        ASSERT_NE(found, read->front().values.end());
        EXPECT_EQ(*found, expected);
    }
}

}  // namespace
}  // namespace yx
