// CRegistryKey: ownership, result codes, string reads and writes, deletion.
#include "tests/engine/engine_fixture.h"

namespace yx::test {
namespace {

using RegistryKeyTest = EngineTest;

// Both failing calls are made on a holder that already has a key, because the rule is about what
// it keeps: the old handle and the old view flags stay until a new key has really been opened.
TEST_F(RegistryKeyTest, FailedOpenOrCreateLeavesTheHolderAsItWas) {
    Load("[HKCU\\Software\\YxTest\\A]\n\"v\" = REG_SZ \"a\"\n");
    // The view bit is passed along with the access rights, and the holder remembers it for later
    // calls.
    CRegistryKey key = OpenKey(u"Software\\YxTest\\A", reg::kKeyRead | reg::kWow64View32);
    const RegKey held = key.Handle();
    EXPECT_EQ(key.ViewFlags(), reg::kWow64View32);

    EXPECT_EQ(key.OpenKey(CurrentUserHive(), u"Software\\YxTest\\Missing", reg::kKeyRead),
              reg::kFileNotFound);
    // A path with a leading backslash is refused with its own code, different from the one for a
    // missing key.
    EXPECT_EQ(key.CreateKey(CurrentUserHive(), u"\\Leading"), reg::kBadPathname);
    EXPECT_EQ(key.Handle(), held);
    EXPECT_EQ(key.ViewFlags(), reg::kWow64View32);

    // Opening anew closes the key held so far; create clears the view flags.
    ASSERT_EQ(key.CreateKey(CurrentUserHive(), u"Software\\YxTest\\B"), reg::kSuccess);
    EXPECT_EQ(key.ViewFlags(), 0u);
    // One open handle, not two: the handle of A was closed when B took its place.
    EXPECT_EQ(registry_.OpenHandles(), 1u);
    EXPECT_EQ(key.CloseKey(), reg::kSuccess);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.CloseKey(), reg::kSuccess) << "closing an empty holder is no error";
}

// Covers both move assignment, where the receiver has a key of its own to close first, and move
// construction, where it has none.
TEST_F(RegistryKeyTest, MovingHandsTheKeyOverAndClosesOnlyOnce) {
    Load("[HKCU\\Software\\YxTest\\A]\n[HKCU\\Software\\YxTest\\B]\n");
    CRegistryKey first = OpenKey(u"Software\\YxTest\\A");
    CRegistryKey second = OpenKey(u"Software\\YxTest\\B");
    const RegKey a = first.Handle();
    second = std::move(first);  // B is closed, A moves
    EXPECT_EQ(second.Handle(), a);
    EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state
    CRegistryKey third(std::move(second));
    EXPECT_EQ(third.Handle(), a);
    // Three holders are alive here but a single handle is open: B was closed by the assignment,
    // and A was passed on twice without being opened again.
    EXPECT_EQ(registry_.OpenHandles(), 1u);
}

// One row: the value as stored, the room offered to ReadString, and the code, length and text it
// must give back.
struct ReadCase {
    const char* name;
    const char* value;  // a line of the registry text form for value "v"
    // In UTF-16 units, with the terminating NUL counted.
    std::uint32_t capacity;
    RegResult result;
    // What the length argument holds after the call. It counts the NUL, so "C:\A" with its 4
    // characters gives 5; the rows that fail expect 0.
    std::uint32_t length;
    std::u16string text;
};

// By name: printed as raw bytes, the padding inside the struct would be read uninitialised.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadStringTest : public EngineTest, public ::testing::WithParamInterface<ReadCase> {};

// The same length variable carries the capacity in and the result out, so it has to be set anew
// before each read.
TEST_P(ReadStringTest, ReturnsTheCodeAndLengthWithItsNul) {
    const ReadCase& c = GetParam();
    Load(std::string("[HKCU\\Software\\YxTest]\n") + c.value + "\n");
    CRegistryKey key = OpenKey(u"Software\\YxTest");
    // Filled with '#' so that text which was not written, or lacks its NUL, can't pass for an
    // empty string. At least one unit is allocated even for a capacity of 0.
    std::u16string buffer(c.capacity == 0 ? 1 : c.capacity, u'#');
    std::uint32_t length = c.capacity;
    EXPECT_EQ(key.ReadString(u"v", buffer.data(), length), c.result);
    EXPECT_EQ(length, c.length);
    // After a failure the content of the buffer is left open; only the code and the length count.
    if (c.result == reg::kSuccess) {
        EXPECT_EQ(std::u16string(buffer.c_str()), c.text);
    }
}

// A string of 300 characters: more than a 260-unit buffer holds.
const std::string kTooLong = "\"v\" = REG_SZ \"" + std::string(300, 'x') + "\"";
// EmptyString and ZeroBytes both succeed with empty text, but the first stores a NUL and reports
// 1, the second stores nothing and reports 0. Three bytes can't be whole UTF-16 units, and 41 00
// 42 00 is "AB" without an end, so both are invalid data. "abc" and its NUL fill a capacity of 4
// exactly. ReadCase keeps just the pointer into kTooLong, so that string has to outlive the cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadStringTest,
    ::testing::Values(
        ReadCase{"Sz", "\"v\" = REG_SZ \"C:\\A\"", 260, 0, 5, u"C:\\A"},
        ReadCase{"ExpandSzIsNotExpanded", "\"v\" = REG_EXPAND_SZ \"%X%\"", 260, 0, 4, u"%X%"},
        ReadCase{"NameIgnoresCase", "\"V\" = REG_SZ \"a\"", 260, 0, 2, u"a"},
        ReadCase{"EmptyString", "\"v\" = REG_SZ \"\"", 260, 0, 1, u""},
        ReadCase{"ZeroBytes", "\"v\" = hex(1)", 260, 0, 0, u""},
        ReadCase{"Dword", "\"v\" = REG_DWORD 0x00000001", 260, reg::kInvalidData, 0, u""},
        ReadCase{"OddByteCount", "\"v\" = hex(1) 41 00 00", 260, reg::kInvalidData, 0, u""},
        ReadCase{"NoTerminatingNul", "\"v\" = hex(1) 41 00 42 00", 260, reg::kInvalidData, 0, u""},
        ReadCase{"TooLong", kTooLong.c_str(), 260, reg::kMoreData, 0, u""},
        ReadCase{"ExactlyFits", "\"v\" = REG_SZ \"abc\"", 4, 0, 4, u"abc"},
        ReadCase{"Missing", "\"other\" = REG_SZ \"a\"", 260, reg::kFileNotFound, 0, u""}),
    [](const auto& info) { return std::string(info.param.name); });

// A null name addresses the key's default value, which the dump writes as @. Null text is refused
// and leaves no value called "null" behind.
TEST_F(RegistryKeyTest, WriteStringStoresTheTextWithItsNulAsSz) {
    CRegistryKey key = CreateKey(u"Software\\YxTest");
    EXPECT_EQ(key.WriteString(u"empty", u""), reg::kSuccess);
    EXPECT_EQ(key.WriteString(nullptr, u"Migrate"), reg::kSuccess);
    EXPECT_EQ(key.WriteString(u"null", nullptr), reg::kInvalidData);
    key.CloseKey();
    EXPECT_EQ(Dump(u"Software\\YxTest"),
              "[HKCU\\Software\\YxTest]\n"
              "@ = REG_SZ \"Migrate\"\n"
              "\"empty\" = REG_SZ \"\"\n");
    std::uint32_t size = 0;
    CRegistryKey reopened = OpenKey(u"Software\\YxTest");
    // Asks the backend for the size alone, past CRegistryKey: an empty string must take 2 bytes,
    // the one UTF-16 NUL.
    EXPECT_EQ(backend_->QueryValue(reopened.Handle(), u"empty", nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 2u);
}

// DeleteKey takes no view of its own; the 64-bit view given at the opening must reach the registry
// call. Parent is refused because Child lies below it, and both are still in the dump.
TEST_F(RegistryKeyTest, DeleteKeyPassesTheViewOfTheHeldKeyAndRefusesKeysWithSubkeys) {
    Load("[HKCU\\Software\\YxTest\\Leaf]\n[HKCU\\Software\\YxTest\\Parent\\Child]\n");
    CRegistryKey key = OpenKey(u"Software\\YxTest", reg::kKeyReadWrite | reg::kWow64View64);
    EXPECT_EQ(key.DeleteKey(u"Parent"), reg::kAccessDenied);
    EXPECT_EQ(key.DeleteKey(u"Leaf"), reg::kSuccess);
    EXPECT_EQ(registry_.LastDeleteViewFlags(), reg::kWow64View64);
    key.CloseKey();
    EXPECT_EQ(Dump(u"Software\\YxTest"),
              "[HKCU\\Software\\YxTest]\n[HKCU\\Software\\YxTest\\Parent]\n"
              "[HKCU\\Software\\YxTest\\Parent\\Child]\n");
}

// Gone has two branches, one of them two levels deep, and values on the way. The name is matched
// without regard to case, so the first call removes the tree and the second, spelt as loaded,
// finds nothing. An empty or null name is refused, and Keep and the held key survive.
TEST_F(RegistryKeyTest, DeleteKeyTreeRemovesEveryLevelAndTheKeyItself) {
    Load(
        "[HKCU\\Software\\YxTest\\Keep]\n\"k\" = REG_SZ \"1\"\n"
        "[HKCU\\Software\\YxTest\\Gone]\n\"a\" = REG_SZ \"1\"\n"
        "[HKCU\\Software\\YxTest\\Gone\\B1\\C]\n\"c\" = REG_SZ \"1\"\n"
        "[HKCU\\Software\\YxTest\\Gone\\B2]\n");
    CRegistryKey key = OpenKey(u"Software\\YxTest", reg::kKeyReadWrite);
    EXPECT_EQ(key.DeleteKeyTree(u"gone"), reg::kSuccess);
    EXPECT_EQ(key.DeleteKeyTree(u"Gone"), reg::kFileNotFound);
    EXPECT_EQ(key.DeleteKeyTree(u""), reg::kInvalidParameter);
    EXPECT_EQ(key.DeleteKeyTree(nullptr), reg::kInvalidParameter);
    key.CloseKey();
    EXPECT_EQ(Dump(u"Software\\YxTest"),
              "[HKCU\\Software\\YxTest]\n[HKCU\\Software\\YxTest\\Keep]\n\"k\" = REG_SZ \"1\"\n");
}

TEST_F(RegistryKeyTest, DeleteKeyTreeStopsAtTheFirstFailureAndReturnsIt) {
    Load("[HKCU\\Software\\YxTest\\Gone\\B1]\n[HKCU\\Software\\YxTest\\Gone\\B2]\n");
    CRegistryKey key = OpenKey(u"Software\\YxTest", reg::kKeyReadWrite);
    // Calls: open Gone, enum, open B1, enum, close B1, delete B1 (fails).
    registry_.ResetCounts();
    // The count starts after the outer key was opened, so the sixth call is the deletion of B1. A
    // change in the order or number of registry calls in DeleteKeyTree moves this number.
    registry_.FailCall(6, reg::kAccessDenied);
    EXPECT_EQ(key.DeleteKeyTree(u"Gone"), reg::kAccessDenied);
    // Confirms that the planned failure was really reached, so the code above is the injected one.
    EXPECT_TRUE(registry_.Failed());
    key.CloseKey();
    // B1 had been opened and closed but not deleted, and B2 was not reached, so the tree is still
    // complete.
    EXPECT_EQ(Dump(u"Software\\YxTest\\Gone"),
              "[HKCU\\Software\\YxTest\\Gone]\n[HKCU\\Software\\YxTest\\Gone\\B1]\n"
              "[HKCU\\Software\\YxTest\\Gone\\B2]\n");
}

}  // namespace
}  // namespace yx::test
