// The overlay shows a bundle's release where discovery looks, and only there: the real keys
// and files below it are hidden, the shown ones read only, everything else the real world's.
#include "bundle/bundle_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "common/utf.h"
#include "platform/memory/memory_registry.h"
#include "tests/support/registry_text.h"

namespace yx::bundle {
namespace {

// Gives text the byte form a REG_SZ value has in the registry: two bytes a character and a zero
// character at the end. The buffer starts zeroed with room for one character more than the text,
// so copying the text alone leaves the terminator standing. Sz(u"x") is 4 bytes long, which is the
// size the write tests pass to SetValue.
std::vector<std::uint8_t> Sz(std::u16string_view text) {
    std::vector<std::uint8_t> data((text.size() + 1) * 2, 0);
    std::memcpy(data.data(), text.data(), text.size() * 2);
    return data;
}

// Collects the names below a key by counting the index up until EnumKey stops succeeding. A key
// that can't be opened gives an empty list, the same as one without subkeys, so an expectation of
// names also proves that the key opens.
std::vector<std::u16string> Subkeys(IRegistry& registry, RegKey hive, const char16_t* path) {
    std::vector<std::u16string> names;
    RegKey key = nullptr;
    if (registry.OpenKey(hive, path, reg::kKeyRead, &key) != reg::kSuccess) {
        return names;
    }
    char16_t name[256];
    for (std::uint32_t index = 0;; ++index) {
        // Set again for each name: it goes in as the room in the buffer and comes back as the
        // length of the name found. Kept from the pass before, it would offer the next name no
        // more room than the last one took.
        std::uint32_t length = 256;
        if (registry.EnumKey(key, index, name, &length) != reg::kSuccess) {
            break;
        }
        names.emplace_back(name, length);
    }
    registry.CloseKey(key);
    return names;
}

// Reads one value as text, with a null name standing for the key's default value. A missing key
// and a failed read both come back as nullopt. The type is fetched but not compared, so the
// expectations built on this speak of the text alone.
std::optional<std::u16string> Text(IRegistry& registry, RegKey hive, const char16_t* path,
                                   const char16_t* name) {
    RegKey key = nullptr;
    if (registry.OpenKey(hive, path, reg::kKeyRead, &key) != reg::kSuccess) {
        return std::nullopt;
    }
    // Zeroed because the string is built up to the first zero character: data stored without a
    // terminator still ends where it should, provided it is shorter than the buffer.
    char16_t data[260] = {};
    // Counted in bytes, not characters: 260 characters make 520.
    std::uint32_t size = sizeof data;
    std::uint32_t type = 0;
    const RegResult read =
        registry.QueryValue(key, name, &type, reinterpret_cast<std::uint8_t*>(data), &size);
    // Closed before the result is looked at, so a failed read gives its handle back too. The count
    // of open handles on the real registry depends on it.
    registry.CloseKey(key);
    return read == reg::kSuccess ? std::optional<std::u16string>(data) : std::nullopt;
}

// googletest builds the fixture anew for each test, so a key written through the overlay in one
// test is not there in the next. The real registry and the shown trees deliberately disagree about
// the same release, which lets a single value tell which of the two answered.
class OverlayRegistryTest : public ::testing::Test {
  protected:
    // HKLM  SOFTWARE\Norvale Corvane\ORVIK 2009 Eng      Location = C:\Installed (real)
    //       SOFTWARE\Norvale Corvane\ORVIK 2009 SP1 Eng  (real)
    // HKCU  Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Default\Settings (real)
    //       Software\Tarnwick\ORVIK 2010 Eng (real)
    // shown: the release with Location = C:\Bundle, its Profiles with "Office" current.
    OverlayRegistryTest() {
        // A raw string, so the backslashes stand single here while the paths in the code double
        // them. The last key has no values and is there to be listed.
        test::LoadRegistryText(real_, R"(
[HKLM\SOFTWARE\Norvale Corvane\ORVIK 2009 Eng]
"Location" = REG_SZ "C:\Installed"
[HKLM\SOFTWARE\Norvale Corvane\ORVIK 2009 SP1 Eng]
"Location" = REG_SZ "C:\Other"
[HKCU\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Default\Settings]
"Real" = REG_SZ "yes"
[HKCU\Software\Tarnwick\ORVIK 2010 Eng]
)");
    }

    // Paths inside a tree are relative to its root: an empty path is the root itself, and an empty
    // value name its default value. The first tree is rooted above the releases and so replaces
    // the whole list of them; the second is rooted at one release's Profiles and leaves the rest
    // of the current user's hive to the real registry.
    std::vector<OverlayTree> Trees() const {
        return {{LocalMachineHive(),
                 u"SOFTWARE\\Norvale Corvane",
                 {{u"ORVIK 2009 Eng", {{u"Location", reg::kTypeSz, Sz(u"C:\\Bundle")}}}}},
                {CurrentUserHive(),
                 u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles",
                 {{u"", {{u"", reg::kTypeSz, Sz(u"Office")}}},
                  {u"Office\\Settings", {{u"Shown", reg::kTypeSz, Sz(u"yes")}}}}}};
    }

    // Owned by the fixture, so it outlives an overlay laid over it in a test and can still be
    // asked about its handles afterwards.
    MemoryRegistry real_;
};

// Follows the lookups of discovery: list the releases, read the location, read the current
// profile, open its settings. At each step the real registry has something different to offer, or
// nothing.
TEST_F(OverlayRegistryTest, DiscoveryFindsTheShownReleaseAloneAndItsProfile) {
    {
        // Lives in a block of its own, so that it is gone by the time the real registry's handles
        // are counted.
        OverlayRegistry overlay(real_, Trees());
        // The real registry also has "ORVIK 2009 SP1 Eng" under this key. Were the two merged
        // instead of one replacing the other, both names would come back.
        EXPECT_EQ(Subkeys(overlay, LocalMachineHive(), u"SOFTWARE\\Norvale Corvane"),
                  std::vector<std::u16string>{u"ORVIK 2009 Eng"});
        // Spelled in another case than both the tree's root and the real key, as registry paths
        // ignore case. An overlay comparing exactly would fall through to the real value,
        // C:\Installed.
        EXPECT_EQ(Text(overlay, LocalMachineHive(), u"Software\\NORVALE CORVANE\\ORVIK 2009 Eng",
                       u"Location"),
                  u"C:\\Bundle");
        // Step by step from a key above the root, as well as from the hive.
        RegKey software = nullptr;
        ASSERT_EQ(overlay.OpenKey(LocalMachineHive(), u"SOFTWARE", reg::kKeyRead, &software), 0);
        // The handle was opened above the tree's root, so the overlay has to remember which path
        // it stands for and join the rest to it before it can tell that the key is a shown one.
        EXPECT_EQ(Text(overlay, software, u"Norvale Corvane\\ORVIK 2009 Eng", u"Location"),
                  u"C:\\Bundle");
        overlay.CloseKey(software);

        const char16_t* profiles = u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles";
        // The null name has to find the value that the tree stores under an empty name.
        EXPECT_EQ(Text(overlay, CurrentUserHive(), profiles, nullptr), u"Office");
        // No entry of the tree is called "Office": the name exists just as the first part of
        // "Office\Settings", and has to be listed all the same.
        EXPECT_EQ(Subkeys(overlay, CurrentUserHive(), profiles),
                  std::vector<std::u16string>{u"Office"});
        EXPECT_EQ(Text(overlay, CurrentUserHive(),
                       u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Office\\Settings",
                       u"Shown"),
                  u"yes");
        // The real profile is not there to be mistaken for the bundle's.
        RegKey hidden = nullptr;
        EXPECT_EQ(overlay.OpenKey(CurrentUserHive(),
                                  u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Default",
                                  reg::kKeyRead, &hidden),
                  reg::kFileNotFound);
        // Elsewhere the real registry.
        EXPECT_EQ(Subkeys(overlay, CurrentUserHive(), u"Software\\Tarnwick"),
                  std::vector<std::u16string>{u"ORVIK 2010 Eng"});
    }
    // Handles opened in the real registry on the overlay's behalf have to be closed by now, be it
    // by CloseKey or by the end of the overlay. One left over makes the count differ from zero.
    EXPECT_EQ(real_.OpenHandleCount(), 0u);
}

// A tree may be rooted below keys that the real registry has never had. Those keys between the
// hive and the root then have to come from the root's own path, or a walk from the top would end
// before it reached the shown release.
TEST_F(OverlayRegistryTest, TheWayDownIsListedWhereTheRealRegistryLacksIt) {
    MemoryRegistry bare;
    // Has Software, but no Norvale Corvane below it, so the steps from there down to Profiles can
    // come from the tree's path alone.
    test::LoadRegistryText(bare, "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng]\n");
    OverlayRegistry overlay(bare, Trees());
    std::vector<std::u16string> software = Subkeys(overlay, CurrentUserHive(), u"Software");
    // Sorted since one name is the real registry's and the other the overlay's: the test is about
    // both being there, not about which comes first.
    std::sort(software.begin(), software.end());
    EXPECT_EQ(software, (std::vector<std::u16string>{u"Norvale Corvane", u"Tarnwick"}));
    // This key is neither a root nor an entry of a tree, just a step on the way to Profiles, and
    // it lists the next step.
    EXPECT_EQ(Subkeys(overlay, CurrentUserHive(), u"Software\\Norvale Corvane"),
              std::vector<std::u16string>{u"ORVIK 2009 Eng"});
    EXPECT_EQ(Text(overlay, CurrentUserHive(),
                   u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles", nullptr),
              u"Office");
}

// Tries the four ways of changing a registry on a shown key, then the same kind of writes beside
// the trees, and at last looks into the real registry directly to see what arrived there.
TEST_F(OverlayRegistryTest, TheShownKeysAreReadOnlyAndWritesElsewhereReachTheRealRegistry) {
    OverlayRegistry overlay(real_, Trees());
    const char16_t* shown = u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Office";
    RegKey key = nullptr;
    // Asking for write access is no error in itself: the open succeeds, and the refusal comes with
    // the single write. Code that opens for writing but just reads therefore works on shown keys.
    ASSERT_EQ(overlay.OpenKey(CurrentUserHive(), shown, reg::kKeyReadWrite, &key), 0);
    const std::vector<std::uint8_t> data = Sz(u"x");
    EXPECT_EQ(overlay.SetValue(key, u"New", reg::kTypeSz, data.data(), 4), reg::kAccessDenied);
    EXPECT_EQ(overlay.DeleteValue(key, u"Shown"), reg::kAccessDenied);
    RegKey made = nullptr;
    EXPECT_EQ(overlay.CreateKey(key, u"Sub", 0, reg::kKeyReadWrite, &made, nullptr),
              reg::kAccessDenied);
    // "Settings" does exist below the shown key, so the answer is about access and not about a
    // missing key.
    EXPECT_EQ(overlay.DeleteKey(key, u"Settings", 0), reg::kAccessDenied);
    overlay.CloseKey(key);
    // This key lies above the tree's root and exists in the real registry too. It is refused
    // nevertheless, since the shown Profiles stand below it.
    EXPECT_EQ(overlay.DeleteKey(CurrentUserHive(), u"Software\\Norvale Corvane", 0),
              reg::kAccessDenied);

    ASSERT_EQ(overlay.CreateKey(CurrentUserHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles",
                                0, reg::kKeyReadWrite, &made, nullptr),
              0);
    // A null name sets the default value; the 4 bytes are the letter x and its terminator.
    EXPECT_EQ(overlay.SetValue(made, nullptr, reg::kTypeSz, data.data(), 4), 0);
    overlay.CloseKey(made);
    // Read from the real registry itself, not through the overlay, which could otherwise be
    // answering from a store of its own.
    EXPECT_EQ(
        Text(real_, CurrentUserHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles", nullptr),
        u"x");
    // And nothing of the bundle reached it.
    EXPECT_EQ(
        Text(real_, LocalMachineHive(), u"SOFTWARE\\Norvale Corvane\\ORVIK 2009 Eng", u"Location"),
        u"C:\\Installed");
}

// A file layer that holds a few paths and records the copies asked of it.
class RecordingLayer final : public IFileSystem {
  public:
    // Compares whole strings exactly: neither case nor a parent directory is taken into account.
    // Ignoring case is thus left to the overlay.
    bool PathExists(std::u16string_view path) override {
        return paths.count(std::u16string(path)) != 0;
    }
    // False for a path already there, as insert reports it. The parent is not asked for.
    bool CreateDirectory(std::u16string_view path) override {
        return paths.insert(std::u16string(path)).second;
    }
    int ShellCopy(const ShellCopyRequest& request) override {
        copies.push_back(request.from + u" -> " + request.to);
        if (request.onFileCopied) {
            // Takes what follows the last backslash: C:\stage\1\romans.shx gives romans.shx.
            // Without a backslash rfind gives npos, adding 1 wraps it to 0, and the whole string
            // is the name.
            const std::u16string name = request.from.substr(request.from.rfind(u'\\') + 1);
            request.onFileCopied(request.from, request.to + u"\\" + name);
        }
        return shell::kOk;
    }
    // Answers with the same name whatever the pattern, as a telltale: real.pat in a listing of the
    // bundle's directory would mean that the overlay had asked the disk.
    std::vector<FileEntry> FindFiles(std::u16string_view) override { return {{u"real.pat"}}; }
    // Has no bytes to give, so contents read through the overlay can come from the bundle alone.
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view) override {
        return std::nullopt;
    }

    std::set<std::u16string> paths{u"C:\\New", u"C:\\Old\\Patterns"};
    std::vector<std::u16string> copies;
};

// Gives each staged file a numbered folder of its own and does not override StageBeside. The
// overlay then hands the layer one copy per file, which is what the cases below list.
class NumberedStaging final : public IStagingArea {
  public:
    // The number is taken after the file is added, so it starts at 1. Unstage does not set it
    // back: it runs on from one copy to the next, and the staged paths in the cases depend on
    // their order.
    std::optional<std::u16string> Stage(std::u16string_view name, std::string_view bytes,
                                        std::uint64_t) override {
        staged.push_back(std::string(bytes));
        return u"C:\\stage\\" + Utf8ToUtf16(std::to_string(staged.size())) + u"\\" +
               std::u16string(name);
    }
    void Unstage() override { ++unstaged; }

    std::vector<std::string> staged;
    int unstaged = 0;
};

// One overlay serves first the questions about paths and contents, then a table of copies. A copy
// goes through the staging area, because the layer below copies from paths while the bundle's
// files are bytes in memory.
TEST(OverlayFileSystemTest, TheBundlesFilesStandAtItsDirectoryAloneAndCopyOneByOne) {
    const std::vector<BundleFile> files = {{u"Fonts\\romans.shx", "font", 1},
                                           {u"Fonts\\Asian\\big.ttf", "asian", 1},
                                           {u"Patterns\\bricks.pat", "bricks", 1},
                                           {u"Patterns\\ORVIK.pat", "orvik", 1},
                                           {u"fence.lin", "fence", 1}};
    RecordingLayer layer;
    NumberedStaging staging;
    // The directory is given with a backslash at its end here and without one in the batch test;
    // the overlay has to take both.
    OverlayFileSystem overlay(layer, u"C:\\Old\\", files, staging);

    // The bundle lists files, not directories: Fonts\Asian exists because big.ttf lies below it.
    // The different case must not matter either.
    EXPECT_TRUE(overlay.PathExists(u"c:\\old\\FONTS\\asian"));
    EXPECT_TRUE(overlay.IsDirectory(u"C:\\Old\\Fonts"));
    EXPECT_FALSE(overlay.PathExists(u"C:\\Old\\Patterns\\real.pat"));  // the disk's, hidden
    EXPECT_TRUE(overlay.PathExists(u"C:\\New"));
    // The bundle's directory can't be written to, so the request has to stop at the overlay.
    EXPECT_FALSE(overlay.CreateDirectory(u"C:\\Old\\Made"));
    std::vector<std::u16string> found;
    // The upper-case pattern has to match names ending in lower case. They come in the order in
    // which the bundle lists them.
    for (const FileEntry& entry : overlay.FindFiles(u"C:\\Old\\Patterns\\*.PAT")) {
        found.push_back(entry.name);
    }
    EXPECT_EQ(found, (std::vector<std::u16string>{u"bricks.pat", u"ORVIK.pat"}));
    EXPECT_EQ(overlay.ReadFileBytes(u"C:\\Old\\fence.lin"),
              (std::vector<std::uint8_t>{'f', 'e', 'n', 'c', 'e'}));

    struct Case {
        std::u16string from;
        std::u16string to;
        int result;
        std::vector<std::u16string> copies;
    };
    // The cases run in this order against one staging area, hence the folder numbers 1 to 4. The
    // pattern b*.pat takes bricks.pat and leaves ORVIK.pat. A plain name that matches nothing is a
    // missing source, while a pattern that matches nothing succeeds without a copy. A path outside
    // the bundle goes to the layer unchanged and is not staged.
    const Case cases[] = {
        // A directory into one that exists: merged below its name, file by file.
        {u"C:\\Old\\Fonts",
         u"C:\\New",
         shell::kOk,
         {u"C:\\stage\\1\\romans.shx -> C:\\New\\Fonts",
          u"C:\\stage\\2\\big.ttf -> C:\\New\\Fonts\\Asian"}},
        {u"C:\\Old\\Patterns\\b*.pat",
         u"C:\\New\\Patterns",
         shell::kOk,
         {u"C:\\stage\\3\\bricks.pat -> C:\\New\\Patterns"}},
        {u"C:\\Old\\*.lin", u"C:\\New", shell::kOk, {u"C:\\stage\\4\\fence.lin -> C:\\New"}},
        {u"C:\\Old\\none.mnu", u"C:\\New", shell::kErrorSourceMissing, {}},
        {u"C:\\Old\\*.mnu", u"C:\\New", shell::kOk, {}},
        {u"C:\\New\\x.lin", u"C:\\Old", 5, {}},  // into the bundle: read only
        {u"C:\\Else\\x.lin", u"C:\\New", shell::kOk, {u"C:\\Else\\x.lin -> C:\\New"}},
    };
    for (const Case& each : cases) {
        // Just the list of copies starts afresh; the staged files and their numbers carry over
        // from case to case.
        layer.copies.clear();
        std::vector<std::u16string> told;
        ShellCopyRequest request;
        request.from = each.from;
        request.to = each.to;
        request.onFileCopied = [&](std::u16string_view from, std::u16string_view) {
            told.emplace_back(from);
        };
        // The callback is handed to the overlay, not to the layer, so the overlay can put the
        // bundle's path in place of the staged one before passing the news on.
        EXPECT_EQ(overlay.ShellCopy(request), each.result) << Utf16ToUtf8(each.from);
        EXPECT_EQ(layer.copies, each.copies) << Utf16ToUtf8(each.from);
        // Those told of a copy hear the bundle's path.
        for (const std::u16string& from : told) {
            EXPECT_EQ(from.find(u"C:\\stage"), std::u16string::npos) << Utf16ToUtf8(from);
        }
    }
    // The record over the whole table. "orvik" is missing since no case asked for it: files are
    // staged when they are copied, not when the overlay is made.
    EXPECT_EQ(staging.staged, (std::vector<std::string>{"font", "asian", "bricks", "fence"}));
    // Once for each of the four staged files; the cases that stage nothing add nothing.
    EXPECT_EQ(staging.unstaged, 4);
    // The mapping from staged to bundle path is still there after the file was unstaged.
    EXPECT_EQ(overlay.StagedPaths().at(u"C:\\stage\\2\\big.ttf"),
              u"C:\\Old\\Fonts\\Asian\\big.ttf");
}

// A staging area that puts files side by side, and a layer that copies a staged folder's
// files as the shell copies "folder\\*", telling each.
class FolderStaging final : public IStagingArea {
  public:
    // Opens a new folder and puts the file in it the way a further one would go, so that a folder
    // always has at least the file it was opened for.
    std::optional<std::u16string> Stage(std::u16string_view name, std::string_view bytes,
                                        std::uint64_t) override {
        folders.emplace_back();
        return StageBeside(name, bytes, 0);
    }
    // Adds to the folder opened last. Stage has to come first: without a folder there is no last
    // element to add to.
    std::optional<std::u16string> StageBeside(std::u16string_view name, std::string_view bytes,
                                              std::uint64_t) override {
        folders.back().push_back({std::u16string(name), std::string(bytes)});
        return Folder() + u"\\" + std::u16string(name);
    }
    void Unstage() override { ++unstaged; }
    // The number is the count of folders, so this names the latest one. The layer uses it to tell
    // which files a copy is about.
    std::u16string Folder() const {
        return u"C:\\stage\\" + Utf8ToUtf16(std::to_string(folders.size()));
    }

    std::vector<std::vector<std::pair<std::u16string, std::string>>> folders;
    int unstaged = 0;
};

class FolderCopyingLayer final : public IFileSystem {
  public:
    // Keeps a reference, so the staging area has to outlive the layer; the test declares it first
    // for that reason.
    explicit FolderCopyingLayer(const FolderStaging& staging) : staging_(staging) {}
    bool PathExists(std::u16string_view path) override { return path == u"C:\\New"; }
    // The overlay makes each folder before its files go in: a batch of one would be taken
    // for the folder's name by the shell.
    bool CreateDirectory(std::u16string_view) override { return true; }
    int ShellCopy(const ShellCopyRequest& request) override {
        copies.push_back(request.from + u" -> " + request.to);
        // Holds just for the pattern over the latest folder. A copy from an earlier folder, or of
        // one file, is not taken for a batch.
        const bool folder = request.from == staging_.Folder() + u"\\*";
        // A single file has to be marked as a literal name, and the pattern must not be, or its
        // star would not be expanded.
        EXPECT_EQ(request.literalName, !folder) << Utf16ToUtf8(request.from);
        // Walks the latest folder and tells of the whole batch, or of the one file asked for. The
        // callback is called without a check, so a request that reaches this layer has to carry
        // one.
        for (const auto& [name, bytes] : staging_.folders.back()) {
            const std::u16string from = staging_.Folder() + u"\\" + name;
            if (folder || from == request.from) {
                request.onFileCopied(from, request.to + u"\\" + name);
            }
        }
        return shell::kOk;
    }
    std::vector<FileEntry> FindFiles(std::u16string_view) override { return {}; }
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view) override {
        return std::nullopt;
    }

    std::vector<std::u16string> copies;

  private:
    const FolderStaging& staging_;
};

// With a staging area that can put files side by side, 301 files need three copies rather than
// 301. Batches are split by size and by target directory.
TEST(OverlayFileSystemTest, AFoldersFilesAreStagedTogetherForOneCopyInBatches) {
    std::vector<BundleFile> files;
    for (int n = 0; n < 300; ++n) {
        files.push_back({u"Fonts\\f" + Utf8ToUtf16(std::to_string(n)) + u".shx",
                         "font " + std::to_string(n), 1});
    }
    // Goes to another target directory than the 300 before it, so it can't join the second batch
    // although that has room left.
    files.push_back({u"Fonts\\Asian\\big.ttf", "asian", 1});
    FolderStaging staging;
    FolderCopyingLayer layer(staging);
    OverlayFileSystem overlay(layer, u"C:\\Old", files, staging);

    // Keyed by the source path, so its size counts the different files told of.
    std::map<std::u16string, std::u16string> told;
    ShellCopyRequest request;
    request.from = u"C:\\Old\\Fonts";
    request.to = u"C:\\New";
    request.onFileCopied = [&](std::u16string_view from, std::u16string_view to) {
        told[std::u16string(from)] = to;
    };
    EXPECT_EQ(overlay.ShellCopy(request), shell::kOk);
    // Copies of a bounded number of files each: the rest wait for the next.
    EXPECT_EQ(layer.copies,
              (std::vector<std::u16string>{u"C:\\stage\\1\\* -> C:\\New\\Fonts",
                                           u"C:\\stage\\2\\* -> C:\\New\\Fonts",
                                           u"C:\\stage\\3\\big.ttf -> C:\\New\\Fonts\\Asian"}));
    // An assertion that ends the test, as the lines after it index into the folders.
    ASSERT_EQ(staging.folders.size(), 3u);
    // A full batch is 256 files, which leaves 300 - 256 = 44 for the next.
    EXPECT_EQ(staging.folders[0].size(), 256u);
    EXPECT_EQ(staging.folders[1].size(), 44u);
    // The last file of the second batch: 256 + 43 = 299. The order of the bundle is kept across
    // the split.
    EXPECT_EQ(staging.folders[1][43].second, "font 299");
    // Once per batch, not per file.
    EXPECT_EQ(staging.unstaged, 3);
    // Each file told once, by the bundle's path.
    ASSERT_EQ(told.size(), 301u);
    EXPECT_EQ(told.at(u"C:\\Old\\Fonts\\f299.shx"), u"C:\\New\\Fonts\\f299.shx");
    EXPECT_EQ(told.at(u"C:\\Old\\Fonts\\Asian\\big.ttf"), u"C:\\New\\Fonts\\Asian\\big.ttf");
    EXPECT_EQ(overlay.StagedPaths().at(u"C:\\stage\\2\\f299.shx"), u"C:\\Old\\Fonts\\f299.shx");
}

// ShowAsRelease turns a bundle into what the overlays show. This checks the profile's keys and the
// replacement of the old user's folder, then spoils the bundle in one way after another and
// expects a message that names the fault.
TEST(ShowAsReleaseTest, RebasesTheProfileAndGivesTheOldUsersFolderThisUsers) {
    Bundle bundle;
    bundle.manifest.source.release = "ORVIK 2009 Eng";
    bundle.manifest.source.profile = "Office";
    bundle.manifest.source.installDirectory = "C:\\Old";
    bundle.manifest.source.profileKey =
        "HKEY_CURRENT_USER\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Office";
    bundle.manifest.source.userFolders["USERPROFILE"] = "C:\\Users\\ann";
    // The same key as the manifest's profileKey, there in UTF-8 and here in UTF-16. The keys of
    // the profile are measured against that one.
    const std::u16string key =
        u"HKEY_CURRENT_USER\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Office";
    // Four values for four outcomes: a path below the old folder in another case, the folder
    // itself in an expandable string, a folder whose name merely begins the same way, and a number
    // that is no text at all.
    bundle.profile = {{key, {}},
                      {key + u"\\Settings",
                       {{u"Last", reg::kTypeSz, Sz(u"C:\\USERS\\ANN\\plan.dwg")},
                        {u"Exact", reg::kTypeExpandSz, Sz(u"C:\\Users\\ann")},
                        {u"Other", reg::kTypeSz, Sz(u"C:\\Users\\anna\\x")},
                        {u"Count", reg::kTypeDword, {1, 0, 0, 0}}}}};
    std::string problem;
    const auto shown = ShowAsRelease(bundle, u"C:\\users\\bo", &problem);
    ASSERT_TRUE(shown) << problem;
    ASSERT_EQ(shown->keys.size(), 2u);
    // The profile's own name stays in front, since the overlay's tree is rooted at Profiles, one
    // level above it.
    EXPECT_EQ(shown->keys[1].path, u"Office\\Settings");
    // C:\USERS\ANN is replaced as a whole by the new folder, and the rest, \plan.dwg, is kept as
    // it was. The terminator is part of the comparison.
    EXPECT_EQ(shown->keys[1].values[0].data, Sz(u"C:\\users\\bo\\plan.dwg"));
    EXPECT_EQ(shown->keys[1].values[1].data, Sz(u"C:\\users\\bo"));
    EXPECT_EQ(shown->keys[1].values[2].data, Sz(u"C:\\Users\\anna\\x"));  // another user's
    // One for Last and one for Exact; the two values left alone are not recorded.
    ASSERT_EQ(shown->rewrites.size(), 2u);
    // Relative to the profile, unlike the path in keys, which begins with "Office".
    EXPECT_EQ(shown->rewrites[0].key, u"Settings");
    // Keeps the spelling of the bundle, not that of the folder in the manifest.
    EXPECT_EQ(shown->rewrites[0].from, u"C:\\USERS\\ANN\\plan.dwg");

    struct Case {
        const char* what;
        std::function<void(Bundle&)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"a key elsewhere",
         [](Bundle& b) {
             b.profile.push_back({u"HKEY_CURRENT_USER\\Software\\Other", {}});
         },
         "profile.reg holds HKEY_CURRENT_USER\\Software\\Other, which is not below"},
        {"a release with a backslash",
         [](Bundle& b) { b.manifest.source.release = "ORVIK 2009 Eng\\..\\x"; },
         "release name \"ORVIK 2009 Eng\\..\\x\" holds a backslash"},
        {"a relative directory", [](Bundle& b) { b.manifest.source.installDirectory = "Old"; },
         "is not an absolute Windows path"},
        {"a directory with ..",
         [](Bundle& b) { b.manifest.source.installDirectory = "C:\\Old\\..\\Windows"; },
         "installation directory \"C:\\Old\\..\\Windows\" has"},
        {"files without a directory",
         [](Bundle& b) {
             // The bundle has had no files so far, so the case adds one as well: the refusal is
             // about files that have no directory to stand in.
             b.manifest.source.installDirectory.clear();
             b.files.push_back({u"fence.lin", "fence", 1});
         },
         "holds support files but names no installation directory"},
    };
    for (const Case& each : cases) {
        // A copy, so that a case is refused for its own fault and not for one left by the case
        // before.
        Bundle spoilt = bundle;
        each.spoil(spoilt);
        EXPECT_FALSE(ShowAsRelease(spoilt, u"C:\\users\\bo", &problem)) << each.what;
        EXPECT_NE(problem.find(each.message), std::string::npos) << each.what << ": " << problem;
    }
}

}  // namespace
}  // namespace yx::bundle
