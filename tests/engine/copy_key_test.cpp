// CopyKeyValues and CopyKeyTree: what passes through the 16000-byte buffer, and merging.
#include "tests/engine/engine_fixture.h"

namespace yx::test {
namespace {

using CopyKeyTest = EngineTest;

// Pins the size limit from both sides: 16000 bytes still fit, 16001 do not. A skipped value must
// not end the enumeration, so values that can be copied follow each of the two skipped ones. In
// the destination, "a" exists with another type and must be replaced, while "keep" has no
// counterpart in the source and must survive.
TEST_F(CopyKeyTest, CopiesEveryValueAsItIsAndSkipsWhatDoesNotFitTheBuffer) {
    const std::string longName(260, 'n');  // no room for its NUL in 260 code units
    Load(
        "[HKCU\\Software\\YxTest\\Src]\n"
        "@ = REG_SZ \"default\"\n"
        "\"a\" = REG_BINARY fill 16000 ab\n"
        "\"b\" = REG_BINARY fill 16001 cd\n"
        "\"c\" = REG_DWORD 0x00000007\n"
        "\"" +
        longName +
        "\" = REG_SZ \"x\"\n"
        "\"d\" = hex(1) 41 00\n"
        "\"e\" = REG_EXPAND_SZ \"%PATH%\"\n"
        "\"f\" = REG_QWORD 0x0000000100000002\n"
        "\"g\" = hex(0)\n"
        "[HKCU\\Software\\YxTest\\Dst]\n"
        "\"a\" = REG_SZ \"replaced\"\n"
        "\"keep\" = REG_SZ \"kept\"\n");
    CRegistryKey source = OpenKey(u"Software\\YxTest\\Src");
    CRegistryKey destination = OpenKey(u"Software\\YxTest\\Dst", reg::kKeyReadWrite);
    session_.SetObserver(&observer_);
    session_.CopyKeyValues(source, destination);
    EXPECT_TRUE(source.IsOpen() && destination.IsOpen()) << "the keys stay with the caller";
    source.CloseKey();
    destination.CloseKey();

    // Data has to arrive byte for byte. "d" is a string without a closing NUL and must not gain
    // one, and "g" has type 0 and no data. "f" went in as a number and is dumped as its
    // little-endian bytes, low half first.
    EXPECT_EQ(Dump(u"Software\\YxTest\\Dst"),
              "[HKCU\\Software\\YxTest\\Dst]\n"
              "@ = REG_SZ \"default\"\n"
              "\"a\" = REG_BINARY fill 16000 ab\n"
              "\"c\" = REG_DWORD 0x00000007\n"
              "\"d\" = hex(1) 41 00\n"
              "\"e\" = REG_EXPAND_SZ \"%PATH%\"\n"
              "\"f\" = hex(b) 02 00 00 00 01 00 00 00\n"
              "\"g\" = hex(0) \n"
              "\"keep\" = REG_SZ \"kept\"\n");
    const std::vector<std::string>& e = observer_.events;
    EXPECT_NE(std::find(e.begin(), e.end(), "skipped too large :b size 16001"), e.end());
    // The size is that of the data, not of the name: "x" and its NUL are two UTF-16 units, so 4
    // bytes.
    EXPECT_NE(std::find(e.begin(), e.end(), "skipped name too long :" + longName + " size 4"),
              e.end());
    EXPECT_NE(std::find(e.begin(), e.end(), "copied :a -> :a type 3 size 16000"), e.end());
    // One event for each source value: seven copied and two skipped.
    EXPECT_EQ(e.size(), 9u);
}

// Source (values V1, V2; A with A1; A\B with B1) into a destination that has A with X:
TEST_F(CopyKeyTest, TreeWithoutOwnValuesCopiesEverythingBelowAndMerges) {
    // The destination spells its subkey "a" and the source "A". Registry names ignore case, so the
    // two must merge into one key, which keeps the spelling it already had.
    Load(
        "[HKCU\\Software\\YxTest\\Src]\n\"V1\" = REG_SZ \"1\"\n\"V2\" = REG_SZ \"2\"\n"
        "[HKCU\\Software\\YxTest\\Src\\A]\n\"A1\" = REG_SZ \"a\"\n"
        "[HKCU\\Software\\YxTest\\Src\\A\\B]\n\"B1\" = REG_SZ \"b\"\n"
        "[HKCU\\Software\\YxTest\\Src\\Empty]\n"
        "[HKCU\\Software\\YxTest\\Dst\\a]\n\"X\" = REG_SZ \"x\"\n");
    {
        CRegistryKey source = OpenKey(u"Software\\YxTest\\Src");
        CRegistryKey destination = OpenKey(u"Software\\YxTest\\Dst", reg::kKeyReadWrite);
        // The flag holds for the top key alone: V1 and V2 stay behind, while A1 and B1 further
        // down are copied.
        session_.CopyKeyTree(source, destination, /*skipOwnValues=*/true);
    }
    EXPECT_EQ(Dump(u"Software\\YxTest\\Dst"),
              "[HKCU\\Software\\YxTest\\Dst]\n"
              "[HKCU\\Software\\YxTest\\Dst\\a]\n"
              "\"A1\" = REG_SZ \"a\"\n"
              "\"X\" = REG_SZ \"x\"\n"
              "[HKCU\\Software\\YxTest\\Dst\\a\\B]\n"
              "\"B1\" = REG_SZ \"b\"\n"
              "[HKCU\\Software\\YxTest\\Dst\\Empty]\n");
    {
        // Runs again over the tree just filled, so the subkeys already exist, and now the top
        // key's own values must come along.
        CRegistryKey source = OpenKey(u"Software\\YxTest\\Src");
        CRegistryKey destination = OpenKey(u"Software\\YxTest\\Dst", reg::kKeyReadWrite);
        session_.CopyKeyTree(source, destination, /*skipOwnValues=*/false);
    }
    EXPECT_NE(Dump(u"Software\\YxTest\\Dst").find("\"V1\" = REG_SZ \"1\""), std::string::npos);
}

TEST_F(CopyKeyTest, ASubkeyThatCannotBeOpenedOrCreatedIsPassedOverAndTheRestGoes) {
    Load(
        "[HKCU\\Software\\YxTest\\Src\\A]\n\"a\" = REG_SZ \"1\"\n"
        "[HKCU\\Software\\YxTest\\Src\\B]\n\"b\" = REG_SZ \"2\"\n"
        "[HKCU\\Software\\YxTest\\Src\\C]\n\"c\" = REG_SZ \"3\"\n"
        "[HKCU\\Software\\YxTest\\Dst]\n");
    CRegistryKey source = OpenKey(u"Software\\YxTest\\Src");
    CRegistryKey destination = OpenKey(u"Software\\YxTest\\Dst", reg::kKeyReadWrite);
    session_.SetObserver(&observer_);
    // Calls: enum A, open A, create A, enum value, set value, enum value, enum subkeys, close
    // both (2), enum B,
    // open B (fails).
    registry_.ResetCounts();
    // Opening the two keys above went through the counting wrapper too, hence the reset before
    // this. Counted from there, enumerating B is call 10 and opening it call 11. A change in the
    // order or number of registry calls in CopyKeyTree moves the failure elsewhere, and this
    // number must then follow.
    registry_.FailCall(11, reg::kAccessDenied);
    session_.CopyKeyTree(source, destination, /*skipOwnValues=*/true);
    ASSERT_TRUE(registry_.Failed());
    source.CloseKey();
    destination.CloseKey();
    // B is absent altogether, not present and empty, because its source is opened before its
    // destination would be created. C shows that the loop went on.
    EXPECT_EQ(Dump(u"Software\\YxTest\\Dst"),
              "[HKCU\\Software\\YxTest\\Dst]\n"
              "[HKCU\\Software\\YxTest\\Dst\\A]\n\"a\" = REG_SZ \"1\"\n"
              "[HKCU\\Software\\YxTest\\Dst\\C]\n\"c\" = REG_SZ \"3\"\n");
    // Event 0 is the value copied from A. A subkey that exists but refuses access is reported as
    // missing as well, with code 5, access denied, telling the cause.
    EXPECT_EQ(observer_.events[1], "source key missing B code 5");
}

}  // namespace
}  // namespace yx::test
