// The export as a host binds to it: YxMiglib.dll loaded by name, Migrate found by name and by
// ordinal 1, and called through the caller-cleaned convention a host declares. Migrate.xml
// sits beside the program; each case returns before any window, the offer being declined.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "tests/win32/orvik_machine.h"

namespace yx::test {
namespace {

using MigrateFunction = void(__cdecl*)(std::uint32_t);

// The stack pointer after the call less the one before it. The program is built with a frame
// pointer and with the outgoing arguments in a reserved area, so that between the two reads
// only the call itself moves the stack pointer: an export that removed its own argument
// (__stdcall) would leave it 4 bytes higher on x86.
__attribute__((noinline)) std::ptrdiff_t StackShiftOfCall(MigrateFunction migrate,
                                                          std::uint32_t flag) {
    std::uintptr_t before = 0;
    std::uintptr_t after = 0;
#if defined(__i386__)
    asm volatile("movl %%esp, %0" : "=r"(before));
    migrate(flag);
    asm volatile("movl %%esp, %0" : "=r"(after));
#else
    asm volatile("movq %%rsp, %0" : "=r"(before));
    migrate(flag);
    asm volatile("movq %%rsp, %0" : "=r"(after));
#endif
    return static_cast<std::ptrdiff_t>(after - before);
}

class ExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = LoadLibraryW(L"YxMiglib.dll");
        ASSERT_NE(library_, nullptr) << GetLastError();
    }
    void TearDown() override { FreeLibrary(library_); }

    MigrateFunction Export(const char* name) const {
        return reinterpret_cast<MigrateFunction>(
            reinterpret_cast<void*>(GetProcAddress(library_, name)));
    }

    HMODULE library_ = nullptr;
};

TEST_F(ExportTest, MigrateIsFoundByItsUndecoratedNameAndByOrdinal1) {
    const MigrateFunction byName = Export("Migrate");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(Export(MAKEINTRESOURCEA(1)), byName);
    EXPECT_EQ(Export("_Migrate"), nullptr);
    EXPECT_EQ(Export("Migrate@4"), nullptr);
    EXPECT_EQ(Export("_Migrate@4"), nullptr);
}

TEST_F(ExportTest, TheCallerRemovesTheArgument) {
    const MigrateFunction migrate = Export("Migrate");
    ASSERT_NE(migrate, nullptr);
    OrvikMachine machine({.language = L"Eng", .earlierReleases = true, .marker = 1});
    // A declined automatic offer, and 0x100 as one too: both return at once, silently.
    for (const std::uint32_t flag : {0u, 0x100u}) {
        EXPECT_EQ(StackShiftOfCall(migrate, flag), 0) << "flag " << flag;
    }
    EXPECT_EQ(machine.Marker(), 1u);
    EXPECT_EQ(machine.CurrentProfile(), std::nullopt);
}

}  // namespace
}  // namespace yx::test
