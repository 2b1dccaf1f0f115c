// Our registry files against Wine's own: files Wine wrote come back byte for byte, and files we
// wrote are read by Wine with every value intact. Needs Wine; skipped where it is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/utf.h"
#include "platform/memory/memory_registry.h"
#include "platform/posix/wine_prefix_registry.h"
#include "platform/posix/wine_registry_file.h"
#include "tests/linux/wine_process.h"
#include "tests/linux/wine_test_support.h"
#include "tests/support/registry_text.h"

namespace yx::wine {
namespace {

using test::ReadFileText;
using test::ScratchDirectory;
using test::WineProcess;
using test::WriteFileText;

// A .reg file as regedit writes it, in UTF-16 with a byte-order mark.
void WriteRegeditFile(const std::string& path, const std::u16string& text) {
    std::string bytes = "\xff\xfe";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    WriteFileText(path, bytes);
}

const MemoryKey* FindKey(const MemoryKey& root, std::u16string_view path) {
    const MemoryKey* key = &root;
    while (key != nullptr && !path.empty()) {
        const auto slash = path.find(u'\\');
        key = key->FindSubkey(path.substr(0, slash));
        path = slash == std::u16string_view::npos ? u"" : path.substr(slash + 1);
    }
    return key;
}

// Every value and subkey of a and b, compared exactly.
void ExpectSameTree(const MemoryKey& a, const MemoryKey& b, const std::string& where) {
    ASSERT_EQ(a.values.size(), b.values.size()) << where;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        EXPECT_EQ(a.values[i].name, b.values[i].name) << where;
        EXPECT_EQ(a.values[i].type, b.values[i].type) << where;
        EXPECT_EQ(a.values[i].data, b.values[i].data)
            << where << " value " << Utf16ToUtf8(a.values[i].name);
    }
    ASSERT_EQ(a.subkeys.size(), b.subkeys.size()) << where;
    for (std::size_t i = 0; i < a.subkeys.size(); ++i) {
        EXPECT_EQ(a.subkeys[i]->name, b.subkeys[i]->name) << where;
        ExpectSameTree(*a.subkeys[i], *b.subkeys[i],
                       where + "\\" + Utf16ToUtf8(a.subkeys[i]->name));
    }
}

class WineInteropTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!WineProcess::Available()) {
            return;
        }
        scratch_ = new ScratchDirectory;
        prefix_ = scratch_->path() + "/prefix";
        created_ = WineProcess::CreatePrefix(prefix_);
    }
    static void TearDownTestSuite() {
        if (scratch_ != nullptr) {
            WineProcess(prefix_).StopServer();
        }
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override {
        if (!WineProcess::Available()) {
            GTEST_SKIP() << "Wine is not installed";
        }
        ASSERT_TRUE(created_) << "wineboot could not make a prefix";
    }

    static std::string UserReg() { return ReadFileText(prefix_ + "/user.reg"); }

    static ScratchDirectory* scratch_;
    static std::string prefix_;
    static bool created_;
};

ScratchDirectory* WineInteropTest::scratch_ = nullptr;
std::string WineInteropTest::prefix_;
bool WineInteropTest::created_ = false;

TEST_F(WineInteropTest, FilesWineWroteComeBackByteForByte) {
    WineProcess wine(prefix_);
    const std::string import = scratch_->path() + "/import.reg";
    WriteRegeditFile(
        import,
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_CURRENT_USER\\Software\\YxImport\\Caf\u00e9 [1]]\r\n"
        u"@=\"default\"\r\n"
        u"\"Quote\"=\"say \\\"hi\\\" \\\\ back\"\r\n"
        u"\"\u4e2d\u6587\"=\"\u00e9t\u00e9 \u20ac\"\r\n"
        u"\"Expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"
        u"\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
        u"\"Qword\"=hex(b):ff,ee,dd,cc,bb,aa,99,88\r\n"
        u"\"None\"=hex(0):\r\n"
        u"\"NoNul\"=hex(1):41,00\r\n"
        u"\"Dword\"=dword:deadbeef\r\n"
        u"\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\r\n"
        u"  15,16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d\r\n"
        u"\r\n[HKEY_CURRENT_USER\\Software\\YxImport\\Empty]\r\n");
    int status = 0;
    const std::string output = wine.Run("reg import " + test::ShellQuote(import), &status);
    ASSERT_EQ(status, 0) << output;
    wine.Run("reg add 'HKCU\\Software\\YxImport\\Added' /v Tab /t REG_SZ /d 'a\tb' /f", &status);
    ASSERT_EQ(status, 0);
    // The 64-bit view, also where "wine reg" starts the 32-bit reg (a machine with wine32).
    wine.Run("reg add 'HKLM\\Software\\YxImport' /v Count /t REG_DWORD /d 7 /f /reg:64", &status);
    ASSERT_EQ(status, 0);
    wine.StopServer();

    for (const char* name : {"user.reg", "system.reg"}) {
        const std::string text = ReadFileText(prefix_ + "/" + name);
        MemoryRegistry store;
        std::string error;
        auto file = WineRegistryFile::Load(text, store.CurrentUserRoot(), &error,
                                           WineRegistryFile::Values::kNow);
        ASSERT_TRUE(file.has_value()) << name << ": " << error;
        EXPECT_EQ(file->Serialize(store.CurrentUserRoot(), FileTimeNow(), nullptr), text) << name;
        // One changed key: every other section stays where Wine put it, so our order is its.
        const bool user = std::string(name) == "user.reg";
        const std::u16string path = user ? u"Software\\YxImport\\Added" : u"Software\\YxImport";
        const std::string section = user ? "Software\\\\YxImport\\\\Added" : "Software\\\\YxImport";
        test::SetDword(store, CurrentUserHive(), path, u"Count", 8);
        const std::string changed =
            file->Serialize(store.CurrentUserRoot(), FileTimeNow(), nullptr).value_or("");
        const std::string before = test::SectionOf(text, section);
        const std::string after = test::SectionOf(changed, section);
        ASSERT_NE(before, "") << name;
        ASSERT_NE(after.find("\"Count\"=dword:00000008"), std::string::npos) << after;
        std::string expected = text;
        expected.replace(expected.find(before), before.size(), after);
        EXPECT_EQ(changed, expected) << name;
        if (user) {
            const MemoryKey* key =
                FindKey(store.CurrentUserRoot(), u"Software\\YxImport\\Caf\u00e9 [1]");
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->values.size(), 10u);
            const MemoryValue* chinese = key->FindValue(u"\u4e2d\u6587");
            ASSERT_NE(chinese, nullptr);
            EXPECT_EQ(chinese->data.size(), 12u);
            EXPECT_EQ(key->FindValue(u"Long")->data.size(), 46u);
            // Wine's reg import ends a string without its NUL with one, as RegSetValueExW does.
            EXPECT_EQ(key->FindValue(u"NoNul")->data, (std::vector<std::uint8_t>{'A', 0, 0, 0}));
        }
    }
}

TEST_F(WineInteropTest, WineReadsWhatWeWrite) {
    PrefixError error;
    auto registry = WinePrefixRegistry::Open(prefix_, {}, &error);
    ASSERT_NE(registry, nullptr) << error.message;
    IRegistry& r = registry->Registry();
    test::SetString(r, CurrentUserHive(), u"Software\\YxOurs\\Profiles", u"", u"Migrate");
    test::SetString(r, CurrentUserHive(), u"Software\\YxOurs\\Profiles\\Migrate\\Config", u"Menu",
                    u"C:\\Program Files\\ORVIK 2010\\Support\\\"quoted\"");
    test::SetString(r, CurrentUserHive(), u"Software\\YxOurs\\\u00c9t\u00e9 [x]", u"\u20ac",
                    u"\u4e2d\u6587 \t\r\n end");
    test::SetDword(r, CurrentUserHive(), u"Software\\YxOurs\\Profiles", u"YxMigrate", 2);
    RegKey key = nullptr;
    ASSERT_EQ(r.CreateKey(CurrentUserHive(), u"Software\\YxOurs\\Types", 0, reg::kKeyReadWrite,
                          &key, nullptr),
              0);
    std::vector<std::uint8_t> binary(300);
    for (std::size_t i = 0; i < binary.size(); ++i) {
        binary[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::uint8_t multi[] = {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0};
    const std::uint8_t qword[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::uint8_t odd[] = {'x', 0, 'y'};
    ASSERT_EQ(r.SetValue(key, u"Binary", reg::kTypeBinary, binary.data(), 300), 0);
    ASSERT_EQ(r.SetValue(key, u"Multi", reg::kTypeMultiSz, multi, sizeof multi), 0);
    ASSERT_EQ(r.SetValue(key, u"Qword", reg::kTypeQword, qword, sizeof qword), 0);
    ASSERT_EQ(r.SetValue(key, u"OddString", reg::kTypeSz, odd, sizeof odd), 0);
    ASSERT_EQ(r.SetValue(key, u"Empty", reg::kTypeBinary, nullptr, 0), 0);
    r.CloseKey(key);
    const PrefixError saved = registry->Save();
    ASSERT_EQ(saved.status, PrefixStatus::kOk) << saved.message;
    const MemoryKey& ours = *FindKey(registry->Store().CurrentUserRoot(), u"Software\\YxOurs");

    WineProcess wine(prefix_);
    int status = 0;
    const std::string query = wine.Run("reg query 'HKCU\\Software\\YxOurs' /s", &status);
    EXPECT_EQ(status, 0) << query;
    EXPECT_NE(query.find("Menu    REG_SZ    C:\\Program Files\\ORVIK 2010\\Support\\\"quoted\""),
              std::string::npos)
        << query;
    EXPECT_NE(query.find("YxMigrate    REG_DWORD    0x2"), std::string::npos) << query;

    // Make Wine write the whole registry again, then compare what it kept with ours.
    wine.Run("reg add 'HKCU\\Software\\YxTouch' /f", &status);
    wine.StopServer();
    MemoryRegistry reread;
    std::string parseError;
    auto file = WineRegistryFile::Load(UserReg(), reread.CurrentUserRoot(), &parseError,
                                       WineRegistryFile::Values::kNow);
    ASSERT_TRUE(file.has_value()) << parseError;
    const MemoryKey* theirs = FindKey(reread.CurrentUserRoot(), u"Software\\YxOurs");
    ASSERT_NE(theirs, nullptr);
    ExpectSameTree(ours, *theirs, "Software\\YxOurs");
}

// Lines Wine's own reader takes in part or passes over: Wine 8 reads the file as we do, and
// reads what we save of it (every such line kept) as we meant it.
TEST_F(WineInteropTest, WineReadsOddLinesAsWeDoAndWhatWeSaveOfThem) {
    WineProcess wine(prefix_);
    wine.StopServer();
    const std::string base = UserReg();
    const std::size_t arch = base.find("#arch=win64\n");
    ASSERT_NE(arch, std::string::npos);
    const std::string header = "\"early\"=\"before any key\"\ngarbage in the header\n";
    const std::string odd = base.substr(0, arch + 12) + header + base.substr(arch + 12) +
                            R"(
[Software\\YxOdd] 1797908941
"big"=dword:123456789
"note"=dword:0000000a ; comment
"spaced"=hex(  7):61,00,00,00,00,00
"zz"=dword:zz
"neg"=dword:-2
"bad"=hex:01,zz
"open"="no end
what is this
"name=1
#class="open
"typeless"=hex():01
"wide"=hex(123456789):02
[Software\\YxOdd\\Bro\\ken
"orphan"=dword:5

[\\Software\\\\YxOdd\\\\\\\\Collapsed\\] 1
"c"=dword:1
[Software\\YxOdd\\)" + std::string(257, 'n') +
                            R"(] 1
"long"=dword:1
[Software\\YxOdd\\)" + std::string(256, 'n') +
                            R"(] 1
"fits"=dword:1
[Software\\YxOdd\\Swallow] 1
"cont"=hex:01,\
[Software\\YxOdd\\Eaten] 1
"taken"=dword:2
[Software\\YxOdd\\Cut] 1
"cut"=hex:01,02,\)";

    // What we read, and what Wine read: Wine writes the whole file anew once touched.
    MemoryRegistry ours;
    std::string error;
    auto file =
        WineRegistryFile::Load(odd, ours.CurrentUserRoot(), &error, WineRegistryFile::Values::kNow);
    ASSERT_TRUE(file.has_value()) << error;
    const auto wineReads = [&](const std::string& text, MemoryRegistry& into) {
        WriteFileText(prefix_ + "/user.reg", text);
        int status = 0;
        const std::string output = wine.Run("reg add 'HKCU\\Software\\YxTouchOdd' /f", &status);
        ASSERT_EQ(status, 0) << output;
        wine.StopServer();
        std::string parseError;
        ASSERT_TRUE(WineRegistryFile::Load(UserReg(), into.CurrentUserRoot(), &parseError,
                                           WineRegistryFile::Values::kNow)
                        .has_value())
            << parseError;
    };
    MemoryRegistry theirs;
    wineReads(odd, theirs);
    const MemoryKey* oursOdd = FindKey(ours.CurrentUserRoot(), u"Software\\YxOdd");
    const MemoryKey* theirsOdd = FindKey(theirs.CurrentUserRoot(), u"Software\\YxOdd");
    ASSERT_NE(oursOdd, nullptr);
    ASSERT_NE(theirsOdd, nullptr);
    ExpectSameTree(*oursOdd, *theirsOdd, "Software\\YxOdd as read");
    // What Wine made of each, so that the comparison above is not of two empty trees.
    struct Seen {
        const char16_t* key;
        const char16_t* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    const Seen seen[] = {
        {u"", u"big", reg::kTypeDword, {0x89, 0x67, 0x45, 0x23}},
        {u"", u"note", reg::kTypeDword, {10, 0, 0, 0}},
        {u"", u"spaced", reg::kTypeMultiSz, {0x61, 0, 0, 0, 0, 0}},
        {u"", u"zz", reg::kTypeDword, {0, 0, 0, 0}},
        {u"", u"neg", reg::kTypeDword, {0xfe, 0xff, 0xff, 0xff}},
        {u"", u"bad", reg::kTypeNone, {}},
        {u"", u"open", reg::kTypeNone, {}},
        {u"", u"typeless", reg::kTypeNone, {1}},
        {u"", u"wide", 0x23456789u, {2}},
        {u"Collapsed", u"c", reg::kTypeDword, {1, 0, 0, 0}},
        {u"Swallow", u"cont", reg::kTypeNone, {}},
        {u"Swallow", u"taken", reg::kTypeDword, {2, 0, 0, 0}},
        {u"Cut", u"cut", reg::kTypeNone, {}},
    };
    for (const Seen& v : seen) {
        const MemoryKey* key = *v.key == 0 ? theirsOdd : FindKey(*theirsOdd, v.key);
        ASSERT_NE(key, nullptr) << Utf16ToUtf8(v.key);
        const MemoryValue* value = key->FindValue(v.name);
        ASSERT_NE(value, nullptr) << Utf16ToUtf8(v.name);
        EXPECT_EQ(value->type, v.type) << Utf16ToUtf8(v.name);
        EXPECT_EQ(value->data, v.data) << Utf16ToUtf8(v.name);
    }
    EXPECT_EQ(theirsOdd->FindValue(u"orphan"), nullptr);
    EXPECT_EQ(theirsOdd->FindValue(u"name=1\n"), nullptr);
    EXPECT_EQ(theirsOdd->FindSubkey(u"Eaten"), nullptr);
    EXPECT_EQ(theirsOdd->FindSubkey(std::u16string(257, u'n')), nullptr);
    EXPECT_NE(theirsOdd->FindSubkey(std::u16string(256, u'n')), nullptr);
    EXPECT_EQ(FindKey(theirs.CurrentUserRoot(), u"early"), nullptr);

    // Saved by us with the odd key and the cut one's neighbour changed, then read by Wine.
    WriteFileText(prefix_ + "/user.reg", odd);
    PrefixError openError;
    auto registry = WinePrefixRegistry::Open(prefix_, {}, &openError);
    ASSERT_NE(registry, nullptr) << openError.message;
    test::SetDword(registry->Registry(), CurrentUserHive(), u"Software\\YxOdd", u"added", 3);
    test::SetDword(registry->Registry(), CurrentUserHive(), u"Software\\YxOdd\\Zz", u"after", 4);
    ASSERT_EQ(registry->MaterializeAll(&error), true) << error;
    const PrefixError saved = registry->Save();
    ASSERT_EQ(saved.status, PrefixStatus::kOk) << saved.message;
    const std::string ourText = UserReg();
    for (const std::string& kept :
         {header, std::string("what is this\n\"name=1\n#class=\"open\n"),
          std::string("[Software\\\\YxOdd\\\\Bro\\\\ken\n\"orphan\"=dword:5\n")}) {
        EXPECT_NE(ourText.find(kept), std::string::npos) << kept;
    }
    MemoryRegistry afterSave;
    wineReads(ourText, afterSave);
    const MemoryKey* savedOdd = FindKey(registry->Store().CurrentUserRoot(), u"Software\\YxOdd");
    const MemoryKey* readOdd = FindKey(afterSave.CurrentUserRoot(), u"Software\\YxOdd");
    ASSERT_NE(readOdd, nullptr);
    ExpectSameTree(*savedOdd, *readOdd, "Software\\YxOdd as saved");
}

// A regedit file holding every key and value of a hive below path, each value as hex(type) so
// that it arrives byte for byte.
std::u16string RegeditText(const MemoryKey& key, const std::u16string& path) {
    std::u16string text = u"\r\n[" + path + u"]\r\n";
    for (const MemoryValue& value : key.values) {
        std::u16string line = value.name.empty() ? u"@" : u"\"" + value.name + u"\"";
        char hex[16];
        std::snprintf(hex, sizeof hex, "=hex(%x):", value.type);
        line += Utf8ToUtf16(hex);
        for (std::size_t i = 0; i < value.data.size(); ++i) {
            std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : ",%02x", value.data[i]);
            line += Utf8ToUtf16(hex);
        }
        text += line + u"\r\n";
    }
    for (const auto& child : key.subkeys) {
        text += RegeditText(*child, path + u"\\" + child->name);
    }
    return text;
}

TEST_F(WineInteropTest, APrefixMadeByWineIsMigratedAndOpensInWine) {
    // ORVIK as the demo has it, installed into the prefix Wine made: its files copied, its
    // keys imported by Wine's own reg.
    const std::string demo = scratch_->path() + "/demo";
    ASSERT_EQ(std::system((std::string(YX_DEMO_PREFIX_SCRIPT) + " " + test::ShellQuote(demo) +
                           " 2>/dev/null")
                              .c_str()),
              0);
    std::filesystem::copy(demo + "/drive_c/Program Files", prefix_ + "/drive_c/Program Files",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    std::u16string regedit = u"Windows Registry Editor Version 5.00\r\n";
    for (const auto& [file, hive] : {std::pair{"/user.reg", u"HKEY_CURRENT_USER"},
                                     std::pair{"/system.reg", u"HKEY_LOCAL_MACHINE"}}) {
        MemoryRegistry store;
        std::string error;
        auto loaded = WineRegistryFile::Load(ReadFileText(demo + file), store.CurrentUserRoot(),
                                             &error, WineRegistryFile::Values::kNow);
        ASSERT_TRUE(loaded.has_value()) << error;
        for (const char16_t* maker : {u"Norvale Corvane", u"Tarnwick"}) {
            const MemoryKey* key =
                FindKey(store.CurrentUserRoot(), std::u16string(u"Software\\") + maker);
            ASSERT_NE(key, nullptr);
            regedit += RegeditText(*key, std::u16string(hive) + u"\\Software\\" + maker);
        }
    }
    const std::string import = scratch_->path() + "/orvik.reg";
    WriteRegeditFile(import, regedit);
    WineProcess wine(prefix_);
    int status = 0;
    std::string output = wine.Run("reg import " + test::ShellQuote(import) + " /reg:64", &status);
    ASSERT_EQ(status, 0) << output;
    wine.StopServer();

    const std::string command =
        std::string("env -u WINEPREFIX ") + YX_COMMAND + " --prefix " + test::ShellQuote(prefix_) +
        " --app-dir 'C:\\Program Files\\Tarnwick\\ORVIK 2010' --explicit --yes"
        " >/dev/null 2>" +
        scratch_->path() + "/err";
    // Status 9: the demo passes over a value too large to carry, as its report lists.
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 9) << ReadFileText(scratch_->path() + "/err");

    // Wine sees the migrated profile as the current one.
    output = wine.Run("reg query 'HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles'", &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("(Default)    REG_SZ    Migrate"), std::string::npos) << output;
    EXPECT_NE(output.find("YxMigrate    REG_DWORD    0x2"), std::string::npos) << output;
    output = wine.Run("reg export 'HKCU\\Software\\Tarnwick' " +
                          test::ShellQuote(scratch_->path() + "/exported.reg") + " /y",
                      &status);
    EXPECT_EQ(status, 0) << output;
    // Once Wine has written the registry itself, the running release holds what the
    // catalogue says, exactly as the command left it on the demo prefix.
    wine.Run("reg add 'HKCU\\Software\\YxTouch2' /f", &status);
    wine.StopServer();
    MemoryRegistry reread;
    std::string error;
    auto file = WineRegistryFile::Load(UserReg(), reread.CurrentUserRoot(), &error,
                                       WineRegistryFile::Values::kNow);
    ASSERT_TRUE(file.has_value()) << error;
    EXPECT_EQ(
        test::DumpRegistryText(reread, CurrentUserHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng"),
        test::ReadTestData("expected/demo_migrated.registry.txt"));
    EXPECT_NE(ReadFileText(prefix_ + "/drive_c/Program Files/Tarnwick/ORVIK 2010/orvik.mnu"), "");
}

}  // namespace
}  // namespace yx::wine
