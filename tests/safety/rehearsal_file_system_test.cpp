// The rehearsal of the files, over real directories in each world: a rehearsed copy lists
// exactly what the real copy then writes, later lookups see it, and nothing below is touched.
#include "safety/rehearsal_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/case_fold.h"
#include "common/utf.h"
#include "tests/support/file_world.h"

namespace yx {
namespace {

// Sources and destinations whose names differ from each other only in case, and whose contents
// differ everywhere, so that every file a copy writes shows in the tree.
constexpr std::pair<const char16_t*, const char*> kFixture[] = {
    {u"Src\\a.pat", "new a"},
    {u"Src\\b.pat", "new b"},
    {u"Src\\c.txt", "new c"},
    {u"Src\\Tree\\x.txt", "new x"},
    {u"Src\\Tree\\Sub\\y.txt", "new y"},
    {u"Src\\Tree\\New\\z.txt", "new z"},
    {u"Dst\\A.PAT", "old a"},
    {u"Dst\\TREE\\X.TXT", "old x"},
    {u"Dst\\TREE\\sub\\keep.txt", "old keep"},
};

// A tree as lines of FileWorld::DumpTree: a relative path to its content, or to nothing for a
// directory.
std::map<std::string, std::optional<std::string>> Entries(const std::string& dump) {
    std::map<std::string, std::optional<std::string>> entries;
    std::size_t start = 0;
    while (start < dump.size()) {
        const std::size_t end = dump.find('\n', start);
        const std::string line = dump.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find(" = \"");
        if (equals == std::string::npos) {
            entries.emplace(line.substr(0, line.size() - 1), std::nullopt);
        } else {
            entries.emplace(line.substr(0, equals),
                            line.substr(equals + 4, line.size() - equals - 5));
        }
    }
    return entries;
}

std::string FoldedText(const std::string& path) {
    return Utf16ToUtf8(yx::Folded(Utf8ToUtf16(path)));
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// What the world under test's copy makes of a pattern in a missing directory, as each world's
// rehearsal is told.
safety::RehearsalHooks WorldHooks() {
    safety::RehearsalHooks hooks;
#if !defined(_WIN32)
    hooks.patternInMissingDirectory = shell::kErrorSourceMissing;
#endif
    return hooks;
}

class RehearsalFileSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& [path, content] : kFixture) {
            world_->WriteFile(At(path), content);
        }
    }

    std::u16string At(std::u16string_view relative) const {
        return world_->Root() + u"\\" + std::u16string(relative);
    }
    // A path the rehearsal gives, below the root, as the tree's dump writes it.
    std::string Relative(std::u16string_view path) const {
        const std::u16string root = world_->Root() + u"\\";
        EXPECT_TRUE(path.size() > root.size() &&
                    EqualsIgnoreCase(path.substr(0, root.size()), root))
            << Utf16ToUtf8(path);
        return Utf16ToUtf8(path.substr(std::min(root.size(), path.size())));
    }
    ShellCopyRequest Copy(std::u16string_view from, std::u16string_view to) const {
        ShellCopyRequest request;
        request.from = At(from);
        request.to = At(to);
        return request;
    }
    std::string Tree() { return world_->DumpTree(world_->Root()); }

    std::unique_ptr<test::FileWorld> world_ = test::CreateFileWorldUnderTest();
};

struct CopyCase {
    const char* name;
    const char16_t* from;
    const char16_t* to;
};

class RehearsedCopyTest : public RehearsalFileSystemTest,
                          public ::testing::WithParamInterface<CopyCase> {};

TEST_P(RehearsedCopyTest, ListsWhatTheCopyWritesAndWritesNothing) {
    const ShellCopyRequest request = Copy(GetParam().from, GetParam().to);
    const std::string before = Tree();
    safety::RehearsalFileSystem rehearsal(world_->Files(), WorldHooks());

    const int rehearsed = rehearsal.ShellCopy(request);

    EXPECT_EQ(Tree(), before) << "the files below are as they were";
    const int real = world_->Files().ShellCopy(request);
    EXPECT_EQ(rehearsed == shell::kOk, real == shell::kOk) << rehearsed << " " << real;
    // Paths compared folded: the folders above a file are spelled as the caller named them.
    // The names the copy gives are compared as written.
    const auto was = Entries(before);
    const auto now = Entries(Tree());
    std::map<std::string, std::string> written;  // "added"/"replaced", the name and content
    std::set<std::string> made;
    for (const auto& [path, content] : now) {
        const auto old = was.find(path);
        if (!content) {
            if (old == was.end()) {
                made.insert(FoldedText(path) + " " + NameOf(path));
            }
        } else if (old == was.end() || old->second != content) {
            written[FoldedText(path)] =
                (old == was.end() ? "added " : "replaced ") + NameOf(path) + " " + *content;
        }
    }
    std::map<std::string, std::string> listed;
    for (const safety::RehearsedFile& file : rehearsal.Files()) {
        const auto bytes = world_->ReadFile(file.source);
        ASSERT_TRUE(bytes) << Utf16ToUtf8(file.source);
        EXPECT_EQ(file.sizeAfter, bytes->size()) << Utf16ToUtf8(file.destination);
        const std::string path = Relative(file.destination);
        listed[FoldedText(path)] =
            (file.sizeBefore ? "replaced " : "added ") + NameOf(path) + " " + *bytes;
    }
    std::set<std::string> listedMade;
    for (const std::u16string& directory : rehearsal.Directories()) {
        const std::string path = Relative(directory);
        listedMade.insert(FoldedText(path) + " " + NameOf(path));
    }
    EXPECT_EQ(listed, written);
    EXPECT_EQ(listedMade, made);
}

INSTANTIATE_TEST_SUITE_P(
    EachRequest, RehearsedCopyTest,
    ::testing::Values(CopyCase{"Wildcard", u"Src\\*.pat", u"Dst"},
                      CopyCase{"WildcardIntoMissingDirectories", u"Src\\*.pat", u"New\\Deep"},
                      CopyCase{"WildcardMatchingNothing", u"Src\\*.none", u"Other"},
                      CopyCase{"SingleFile", u"Src\\c.txt", u"Dst"},
                      CopyCase{"SingleFileOverOneSpelledOtherwise", u"Src\\a.pat", u"dst"},
                      CopyCase{"TreeMergingIntoAnExistingTree", u"Src\\Tree", u"Dst"},
                      CopyCase{"TreeIntoAMissingDestination", u"Src\\Tree", u"Fresh"},
                      CopyCase{"MissingSource", u"Src\\gone.txt", u"Dst"},
                      CopyCase{"PatternInAMissingDirectory", u"Gone\\*.txt", u"Dst"}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

std::vector<std::string> Listing(IFileSystem& files, std::u16string_view searchPath) {
    std::vector<std::string> names;
    for (const FileEntry& entry : files.FindFiles(searchPath)) {
        names.push_back(Utf16ToUtf8(entry.name) + (entry.isDirectory ? "\\" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the engine looks up after a copy, through the rehearsal, against the same lookups once
// the copies are made: the same names in the same spelling, the same bytes.
TEST_F(RehearsalFileSystemTest, LaterLookupsSeeTheRehearsedFilesAsTheCopyLeavesThem) {
    const std::vector<ShellCopyRequest> copies = {
        Copy(u"Src\\Tree", u"Dst"),
        // From where the first copy put a file: its bytes are the first source's.
        Copy(u"dst\\tree\\new\\z.txt", u"Chained"),
        Copy(u"Src\\*.pat", u"DST"),
    };
    const std::vector<std::u16string> searches = {
        At(u"Dst\\*"),
        At(u"dst\\Tree\\*"),
        At(u"DST\\TREE\\*.txt"),
        At(u"Dst\\Tree\\New\\*"),
        At(u"Dst\\tree\\sub\\?.TXT"),
        At(u"Chained\\*.*"),
        At(u"*"),
        // A dot before a wildcard, and a trailing one, as Windows has them: "New" is the copy's.
        At(u"Dst\\Tree\\*."),
        At(u"Dst\\Tree\\new.*"),
    };
    const std::vector<std::u16string> paths = {
        At(u"DST\\TREE\\X.txt"), At(u"dst\\tree\\SUB\\y.TXT"), At(u"Chained\\z.txt"),
        At(u"Dst\\b.PAT"),       At(u"Dst\\tree\\New"),        At(u"Dst\\Tree\\gone.txt"),
    };
    struct Seen {
        std::vector<std::vector<std::string>> listings;
        std::vector<std::string> entries;
    };
    const auto look = [&](IFileSystem& files) {
        Seen seen;
        for (const std::u16string& search : searches) {
            seen.listings.push_back(Listing(files, search));
        }
        for (const std::u16string& path : paths) {
            const std::optional<FileEntry> entry = files.FindEntry(path);
            const auto bytes = files.ReadFileBytes(path);
            const std::optional<FileStatus> status = files.StatusOf(path);
            seen.entries.push_back(
                (files.PathExists(path) ? "exists " : "missing ") +
                (entry ? Utf16ToUtf8(entry->name) : std::string("-")) +
                (files.IsDirectory(path) ? " dir" : "") + " " +
                (bytes ? std::string(bytes->begin(), bytes->end()) : std::string("unread")) +
                (status ? " " + std::to_string(status->size) + " bytes at " +
                              std::to_string(status->modified)
                        : std::string(" no status")));
        }
        return seen;
    };
    // The engine makes a copy's destination before it copies one file there.
    world_->MakeDirectory(At(u"Chained"));
    // In whole seconds, which every world's copy keeps exactly.
    for (const auto& [path, content] : kFixture) {
        world_->SetModificationTime(At(path), 1700000000);
    }
    const std::string before = Tree();
    safety::RehearsalFileSystem rehearsal(world_->Files());
    for (const ShellCopyRequest& copy : copies) {
        EXPECT_EQ(rehearsal.ShellCopy(copy), shell::kOk) << Utf16ToUtf8(copy.from);
    }
    const Seen rehearsed = look(rehearsal);
    EXPECT_EQ(Tree(), before);

    for (const ShellCopyRequest& copy : copies) {
        EXPECT_EQ(world_->Files().ShellCopy(copy), shell::kOk) << Utf16ToUtf8(copy.from);
    }
    const Seen real = look(world_->Files());

    for (std::size_t i = 0; i < searches.size(); ++i) {
        EXPECT_EQ(rehearsed.listings[i], real.listings[i]) << Utf16ToUtf8(searches[i]);
    }
    EXPECT_EQ(rehearsed.entries, real.entries);
    EXPECT_EQ(rehearsal.SizeOf(At(u"chained\\Z.TXT")), 5u) << "the size of the first source";
}

TEST_F(RehearsalFileSystemTest, DirectoriesAreMadeOneLevelAtATimeInAnyCase) {
    const std::string before = Tree();
    safety::RehearsalFileSystem rehearsal(world_->Files());

    EXPECT_FALSE(rehearsal.CreateDirectory(At(u"dst"))) << "it exists";
    EXPECT_FALSE(rehearsal.CreateDirectory(At(u"Top\\Below"))) << "its parent is missing";
    EXPECT_TRUE(rehearsal.CreateDirectory(At(u"Top\\")));
    EXPECT_TRUE(rehearsal.CreateDirectory(At(u"TOP\\Below")));
    EXPECT_FALSE(rehearsal.CreateDirectory(At(u"top\\BELOW"))) << "it was made";

    EXPECT_TRUE(rehearsal.IsDirectory(At(u"top\\below")));
    EXPECT_EQ(Listing(rehearsal, At(u"TOP\\*")),
              (std::vector<std::string>{"..\\", ".\\", "Below\\"}));
    ASSERT_EQ(rehearsal.Directories().size(), 2u);
    EXPECT_EQ(Relative(rehearsal.Directories()[0]), "Top");
    EXPECT_EQ(Relative(rehearsal.Directories()[1]), "TOP\\Below") << "spelled as asked";
    EXPECT_TRUE(rehearsal.Files().empty());
    EXPECT_EQ(Tree(), before);
}

// Every call that would change a file below is the rehearsal's to refuse, never passed on.
TEST_F(RehearsalFileSystemTest, WhatTheRunWouldDateOrRemoveStaysBelow) {
    world_->SetModificationTime(At(u"Dst\\A.PAT"), 1600000000);
    world_->MakeDirectory(At(u"Empty"));
    const std::string before = Tree();
    safety::RehearsalFileSystem rehearsal(world_->Files());

    EXPECT_FALSE(rehearsal.SetModifiedTime(At(u"Dst\\A.PAT"), 1700000000000000000));
    EXPECT_FALSE(rehearsal.RemoveFile(At(u"Dst\\TREE\\X.TXT")));
    EXPECT_FALSE(rehearsal.RemoveEmptyDirectory(At(u"Empty")));

    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(world_->ModificationTime(At(u"Dst\\A.PAT")), 1600000000);
}

// The world below may refuse folders (a prefix's drive mapped onto the home directory): the
// rehearsal leaves out what goes there, as the copy itself does, and tells why once.
TEST_F(RehearsalFileSystemTest, AFolderTheWorldRefusesIsLeftOutAndToldOnce) {
    const std::u16string refused = At(u"Dst\\TREE\\New");
    safety::RehearsalHooks hooks;
    hooks.writeRefusal = [&](std::u16string_view folder) -> std::optional<std::string> {
        if (!EqualsIgnoreCase(folder, refused)) {
            return std::nullopt;
        }
        return "refused: " + Utf16ToUtf8(folder);
    };
    safety::RehearsalFileSystem rehearsal(world_->Files(), hooks);

    EXPECT_EQ(rehearsal.ShellCopy(Copy(u"Src\\Tree", u"Dst")), 5);
    EXPECT_EQ(rehearsal.TakeRefusal(), "refused: " + Utf16ToUtf8(refused));
    EXPECT_EQ(rehearsal.TakeRefusal(), "");
    std::vector<std::string> files;
    for (const safety::RehearsedFile& file : rehearsal.Files()) {
        files.push_back(Relative(file.destination));
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Dst\\TREE\\X.TXT", "Dst\\TREE\\sub\\y.txt"}));
    EXPECT_TRUE(rehearsal.Directories().empty());
    EXPECT_FALSE(rehearsal.PathExists(refused));

    EXPECT_FALSE(rehearsal.CreateDirectory(refused));
    EXPECT_EQ(rehearsal.TakeRefusal(), "refused: " + Utf16ToUtf8(refused));
    EXPECT_EQ(rehearsal.ShellCopy(Copy(u"Src\\c.txt", u"Dst")), shell::kOk);
    EXPECT_EQ(rehearsal.TakeRefusal(), "");
}

}  // namespace
}  // namespace yx
