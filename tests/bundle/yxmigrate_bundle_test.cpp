// yxmigrate export and verify on the demo prefix, run as a user runs them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>

#include "bundle/bundle_reader.h"
#include "common/utf.h"
#include "platform/posix/read_whole_file.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::Quoted;

// Runs the command as a child process on a demo prefix and judges it by its exit status, both
// output streams and the bundle it leaves on disk. An export goes through the prefix's Run into
// one scratch file, which Exported reads back with the bundle library, so that it can be compared
// with the prefix's own files. Plain runs verify, which refuses the --prefix that Run adds.
// Commands pass through the shell, so paths are quoted first. The constant below is appended to
// the prefix's path and ends in a slash, ready for a file name.
constexpr char kOldInstall[] = "/drive_c/Program Files/Norvale Corvane/ORVIK 2009/";

// GoogleTest builds a new fixture for each test, so a test may edit its prefix's registry file or
// leave a spoiled bundle behind without touching the next one.
class YxmigrateBundleTest : public ::testing::Test {
  protected:
    std::string BundlePath() const { return scratch_.path() + "/settings.yxmig"; }

    // yxmigrate as given, without the demo prefix's options.
    CommandResult Plain(const std::string& arguments) const {
        // Both files are overwritten by the next call, so their text is read into the result
        // before returning.
        const std::string out = scratch_.path() + "/out";
        const std::string err = scratch_.path() + "/err";
        const int raw = std::system(
            (std::string(YX_COMMAND) + " " + arguments + " </dev/null >" + out + " 2>" + err)
                .c_str());
        // std::system gives a wait status, not an exit status: an exit with 11 arrives on Linux as
        // 11 * 256 and has to be unpacked. A shell that did not exit normally becomes -1, which
        // matches no status expected here.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::ReadFileText(out),
                test::ReadFileText(err)};
    }

    // Uses EXPECT throughout, since the ASSERT macros need a function that returns void. After a
    // failure it falls back to empty bytes and an empty bundle, so the caller goes on with the
    // failure recorded.
    bundle::Bundle Exported(const std::string& items = "") {
        const CommandResult result = demo_.Run("export " + Quoted(BundlePath()) +
                                               (items.empty() ? "" : " --items " + items));
        EXPECT_EQ(result.status, 0) << result.err;
        std::string error;
        const auto bytes =
            posix::ReadWholeFile(BundlePath(), 1u << 30, posix::LastLink::kFollow, &error);
        EXPECT_TRUE(bytes.has_value()) << error;
        bundle::BundleProblem problem;
        auto held = bundle::ReadBundle(bytes.value_or(""), &problem);
        EXPECT_TRUE(held.has_value()) << problem.message;
        return held.value_or(bundle::Bundle{});
    }

    test::DemoPrefix demo_;
    test::ScratchDirectory scratch_;
};

TEST_F(YxmigrateBundleTest, ExportsTheCurrentProfileWholeAndTheFilesWithTheirTimes) {
    const bundle::Bundle held = Exported();
    EXPECT_EQ(held.manifest.source.release, "ORVIK 2009 Eng");
    EXPECT_EQ(held.manifest.source.profile, "Default");
    EXPECT_EQ(held.manifest.source.language, "ENG");
    EXPECT_EQ(held.manifest.source.installDirectory,
              "C:\\Program Files\\Norvale Corvane\\ORVIK 2009");
    // Whole: a value larger than the 16000 bytes a migration carries is there too.
    bool thumbnail = false;
    // Name and size have to match in one and the same value; 16400 bytes is 400 past the limit
    // named above.
    for (const bundle::RegTextKey& key : held.profile) {
        for (const bundle::RegTextValue& value : key.values) {
            thumbnail = thumbnail || (value.name == u"Thumbnail" && value.data.size() == 16400);
        }
    }
    EXPECT_TRUE(thumbnail);
    // Stops the test on a wrong count, as the loop below would pass with no files at all.
    ASSERT_EQ(held.files.size(), 15u);  // all but readme.txt
    for (const bundle::BundleFile& file : held.files) {
        // Bundle names use backslashes: Patterns\bricks.pat becomes Patterns/bricks.pat before it
        // is joined to the directory in the prefix.
        std::string name = Utf16ToUtf8(file.windowsName);
        for (char& c : name) {
            if (c == '\\')
                c = '/';
        }
        const std::string source = demo_.Path() + kOldInstall + name;
        EXPECT_EQ(file.bytes, test::ReadFileText(source)) << name;
        struct stat status {};
        ASSERT_EQ(stat(source.c_str(), &status), 0) << name;
        // Windows file times count steps of 100 ns from 1601, and 11644473600 seconds lie between
        // then and the Unix epoch. A file dated 1 s and 250 ns after the epoch gives 11644473601 *
        // 10000000 + 2, the last 50 ns being cut off.
        const std::uint64_t fileTime =
            (static_cast<std::uint64_t>(status.st_mtim.tv_sec) + 11644473600u) * 10'000'000u +
            static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 100;
        EXPECT_EQ(file.fileTime, fileTime) << name;
    }

    // The whole profile, as private as the settings themselves.
    struct stat bundleStatus {};
    ASSERT_EQ(stat(BundlePath().c_str(), &bundleStatus), 0);
    // Keeps the bits of group and others: mode 0600 leaves 0, while 0640 would leave 040 and fail.
    EXPECT_EQ(bundleStatus.st_mode & 077, 0u);

    // Named through a link, as a download folder may be.
    const std::string link = scratch_.path() + "/link.yxmig";
    fs::create_symlink(BundlePath(), link);
    const CommandResult verified = Plain("verify " + Quoted(link));
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("Release: ORVIK 2009 Eng (ENG, 64-bit), profile \"Default\""),
              std::string::npos)
        << verified.out;
    EXPECT_NE(verified.out.find("  Patterns\\bricks.pat  30 bytes  "), std::string::npos)
        << verified.out;
}

TEST_F(YxmigrateBundleTest, ItemsChooseTheFiles) {
    struct Case {
        const char* items;
        std::vector<std::u16string> files;
    };
    const Case cases[] = {
        {"fonts", {u"Fonts\\Asian\\big.ttf", u"Fonts\\romans.shx"}},
        {"user-hatch", {u"Patterns\\bricks.pat", u"Patterns\\bricks.sld"}},
        {"product-linetypes,aliasfiles", {u"ORVIK.lin", u"orvik.ica", u"orvik.pgp"}},
        {"sysvars", {}},
    };
    for (const Case& each : cases) {
        // Each round exports to the same path, so the export also has to replace the bundle of the
        // round before.
        const bundle::Bundle held = Exported(each.items);
        std::vector<std::u16string> names;
        for (const bundle::BundleFile& file : held.files) {
            names.push_back(file.windowsName);
        }
        // Both lists are sorted, so the test fixes which files are chosen and not their order in
        // the bundle.
        std::sort(names.begin(), names.end());
        std::vector<std::u16string> expected = each.files;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << each.items;
        EXPECT_FALSE(held.profile.empty()) << each.items;  // the profile is always whole
    }
}

TEST_F(YxmigrateBundleTest, AReleaseWithoutItsDirectoryGivesItsProfileAlone) {
    const std::string machine = demo_.Path() + "/system.reg";
    std::string text = test::ReadFileText(machine);
    // The registry file doubles its backslashes and the C++ literal doubles them again. The
    // closing quote ties the match to the end of a value, so a longer path below the directory is
    // not hit.
    const std::string installed = "Norvale Corvane\\\\ORVIK 2009\"";
    // Without a match, the replace below would throw std::out_of_range on npos.
    ASSERT_NE(text.find(installed), std::string::npos);
    text.replace(text.find(installed), installed.size(), "Norvale Corvane\\\\Gone\"");
    test::WriteFileText(machine, text);

    // Run directly for its stderr, which Exported does not hand back: a missing directory is told
    // there, and the status is still 0.
    const CommandResult result = demo_.Run("export " + Quoted(BundlePath()));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("ORVIK 2009 Eng has no installation directory"), std::string::npos)
        << result.err;
    const bundle::Bundle held = Exported();
    EXPECT_TRUE(held.files.empty());
    EXPECT_EQ(held.manifest.source.installDirectory, "");
    EXPECT_FALSE(held.profile.empty());
}

TEST_F(YxmigrateBundleTest, AKilledExportLeavesNothingUnderTheTargetName) {
    // The round without an earlier file has to come first, as the second one puts a file under the
    // target name.
    for (const bool earlier : {false, true}) {
        if (earlier) {
            test::WriteFileText(BundlePath(), "an earlier bundle");
        }
        ::setenv("YXMIGRATE_CRASH_AFTER", "1", 1);
        // The child inherits the variable from this process; it is removed straight after, so that
        // later commands run without it.
        const CommandResult result = demo_.Run("export " + Quoted(BundlePath()));
        ::unsetenv("YXMIGRATE_CRASH_AFTER");
        // SIGKILL is 9 on Linux, so the status expected is 137.
        EXPECT_EQ(result.status, 128 + SIGKILL)
            << "not killed: " << result.err;  // as the shell tells it
        if (earlier) {
            EXPECT_EQ(test::ReadFileText(BundlePath()), "an earlier bundle");
        } else {
            EXPECT_FALSE(fs::exists(BundlePath()));
        }
        // The whole bundle was written beside it, under another name.
        bool temporary = false;
        for (const auto& entry : fs::directory_iterator(scratch_.path())) {
            temporary = temporary ||
                        entry.path().filename().string().starts_with("settings.yxmig.yxmigrate-");
        }
        EXPECT_TRUE(temporary);
    }
}

TEST_F(YxmigrateBundleTest, VerifyRefusesABundleChangedOnTheWay) {
    Exported();
    // A file of the bundle replaced by other bytes, its manifest left as it was.
    zip_t* archive = zip_open(BundlePath().c_str(), 0, nullptr);
    ASSERT_NE(archive, nullptr);
    static const char kOther[] = "changed menu\n";
    // The size is 13, without the literal's closing null. libzip reads the buffer at zip_close and
    // not here, so the bytes have to live until then; the last 0 tells it not to free them.
    zip_source_t* source = zip_source_buffer(archive, kOther, sizeof kOther - 1, 0);
    ASSERT_EQ(zip_file_replace(archive, zip_name_locate(archive, "files/orvik.mnu", 0), source, 0),
              0);
    // The replacement reaches the file with this call, so verify has to come after it.
    ASSERT_EQ(zip_close(archive), 0);

    const CommandResult result = Plain("verify " + Quoted(BundlePath()));
    EXPECT_EQ(result.status, 11);
    EXPECT_EQ(result.out, "");
    // The new content is shorter, 13 bytes for 16, so the refusal speaks of the size and not of
    // the digest.
    EXPECT_NE(result.err.find("is refused: entry \"files/orvik.mnu\" is of 13 bytes, not the 16"),
              std::string::npos)
        << result.err;

    const CommandResult missing = Plain("verify " + Quoted(scratch_.path() + "/none.yxmig"));
    EXPECT_EQ(missing.status, 11);
    EXPECT_NE(missing.err.find("cannot be read: No such file or directory"), std::string::npos)
        << missing.err;
}

TEST_F(YxmigrateBundleTest, ExitStatusesOfExportAndVerify) {
    struct Case {
        const char* arguments;
        bool app;
        int status;
        const char* message;
    };
    // Status 2 marks a command line that cannot be used, 1 a release without profiles and 3 an
    // application directory that is not there. The last case names no --prefix itself: Run adds
    // it, and that is what verify objects to.
    const Case cases[] = {
        {"export", true, 2, "export needs the bundle's file"},
        {"export a b", true, 2, "unexpected argument 'b'"},
        {"export --release 'ORVIK 2009 Eng' x.yxmig", true, 2, "--release names the release"},
        {"export --release 'ORVIK 2009 Fra' x.yxmig", false, 1,
         "no profiles of \"ORVIK 2009 Fra\""},
        {"export --items nonsense x.yxmig", true, 2, "unknown item 'nonsense'"},
        {"export --app-dir 'C:\\Nowhere' x.yxmig", false, 3, "Nowhere"},
        {"verify x.yxmig", true, 2,
         "'yxmigrate verify' takes only the bundle's file, not --prefix"},
    };
    for (const Case& each : cases) {
        const CommandResult result = demo_.Run(each.arguments, each.app);
        EXPECT_EQ(result.status, each.status) << each.arguments << ": " << result.err;
        EXPECT_NE(result.err.find(each.message), std::string::npos)
            << each.arguments << ": " << result.err;
    }
}

}  // namespace
}  // namespace yx
