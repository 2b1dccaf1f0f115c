// The reading of the write-ahead entries on their own: which entries are its, which of them
// are out of form, and what a stopped run and a finished one give an undo.
#include "safety/key_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf.h"

namespace yx {
namespace {

using safety::KeyEntries;
using safety::ManifestJson;

ManifestJson Parse(const std::string& line) {
    const ManifestJson entry = ManifestJson::parse(line, nullptr, /*allow_exceptions=*/false);
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value. A malformed
    // line fails the test here and is still handed on as a discarded value.
    EXPECT_FALSE(entry.is_discarded()) << line;
    return entry;
}

// The list in "before" says that the key existed and held this one value. In kNamedQ below, null
// says that the key was not there at all.
constexpr char kNamedP[] =
    R"({"key":"Software\\P","hive":"HKCU","before":[{"name":"v","type":4,"data":"01000000"}]})";
// Names the same path as kNamedP but as a whole tree, which lets an end entry name a key below it
// that has no entry of its own.
constexpr char kCoveredP[] = R"({"subtree":"Software\\P","hive":"HKCU"})";
constexpr char kNamedQ[] = R"({"key":"Software\\Q","hive":"HKLM","before":null})";

// Claims looks only at which kind of entry it is. The keyAfter line lacks its existsAfter and its
// digest and is claimed all the same; whether an entry is in form is for Take to say.
TEST(KeyEntriesTest, ClaimsItsOwnEntriesAndLeavesTheBackupsOthers) {
    for (const char* line :
         {kNamedP, kCoveredP, R"({"keyAfter":"A","hive":"HKCU"})", R"({"keysAfter":0})"}) {
        EXPECT_TRUE(KeyEntries::Claims(Parse(line))) << line;
    }
    for (const char* line : {
             R"({"added":"C:\\x","from":"y"})",
             R"({"registry":[]})",
             // The Linux command's key, written whole at its save.
             R"({"key":"A","hive":"HKCU","before":null,"existsAfter":false,"after":"none"})",
             R"(["key"])",
         }) {
        // The third line has "key" as a claimed entry does, but carries its after state in the
        // same entry, and that sets it apart. The last is an array holding the word, not an object
        // with that member.
        EXPECT_FALSE(KeyEntries::Claims(Parse(line))) << line;
    }
}

TEST(KeyEntriesTest, RefusesAnEntryOutOfFormOrThatDoesNotFitTheOnesBefore) {
    struct Case {
        const char* what;
        std::vector<std::string> accepted;
        std::string refused;
    };
    // A valid end for the key in kNamedP. Cases that accept it first test what may still follow
    // once the ends have begun.
    const std::string afterP =
        R"({"keyAfter":"Software\\P","hive":"HKCU","existsAfter":true,"after":"1:0:0:0"})";
    // The entries have a fixed order: keys and subtrees first, then an end for each named key,
    // then one count of the ends. With one end taken, a count of 2 is refused; a count of 1 is
    // refused too while kNamedQ still has no end.
    const std::vector<Case> cases = {
        {"a key without its hive", {}, R"({"key":"A","before":null})"},
        {"a key of another hive", {}, R"({"key":"A","hive":"HKCR","before":null})"},
        {"a key without what it held", {}, R"({"key":"A","hive":"HKCU"})"},
        {"a key whose values are out of form", {}, R"({"key":"A","hive":"HKCU","before":"x"})"},
        {"a subtree without a path", {}, R"({"subtree":1,"hive":"HKCU"})"},
        {"the end of a key no entry named",
         {kNamedP, kCoveredP},
         R"({"keyAfter":"Software\\Other","hive":"HKCU","existsAfter":false,"after":"none"})"},
        {"the end of a key in another hive",
         {kNamedP, kCoveredP},
         R"({"keyAfter":"Software\\P","hive":"HKLM","existsAfter":false,"after":"none"})"},
        {"an end that does not say whether the key is there",
         {kNamedP},
         R"({"keyAfter":"Software\\P","hive":"HKCU","existsAfter":"yes","after":"none"})"},
        {"an end saying the key is there with the digest of none",
         {kNamedP},
         R"({"keyAfter":"Software\\P","hive":"HKCU","existsAfter":true,"after":"none"})"},
        {"a key's end told twice",
         {kNamedP, afterP},
         R"({"keyAfter":"software\\p","hive":"HKCU","existsAfter":false,"after":"none"})"},
        {"a key named among the ends", {kNamedP, afterP}, kNamedQ},
        {"the end counting other than the ends before it", {kNamedP, afterP}, R"({"keysAfter":2})"},
        {"the end while a named key's end is untold",
         {kNamedP, kNamedQ, afterP},
         R"({"keysAfter":1})"},
        {"anything after the end", {kNamedP, afterP, R"({"keysAfter":1})"}, kCoveredP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new reader for each case, since what Take accepts depends on the entries it took
        // before.
        KeyEntries entries;
        for (const std::string& line : c.accepted) {
            // If one of these were refused, the refusal checked below could come from the wrong
            // cause, so the case stops here.
            ASSERT_TRUE(entries.Take(Parse(line))) << line;
        }
        EXPECT_FALSE(entries.Take(Parse(c.refused)));
    }
}

TEST(KeyEntriesTest, AStoppedRunHasNoDigestsAndAFinishedOneTellsEveryKeyItLeft) {
    KeyEntries entries;
    // Three entries but two keys: the subtree entry covers P, which is already named, and adds no
    // key to the list.
    for (const char* line : {kNamedP, kCoveredP, kNamedQ}) {
        ASSERT_TRUE(entries.Take(Parse(line)));
    }
    const auto stopped = entries.Keys();
    ASSERT_EQ(stopped.size(), 2u);
    for (const safety::KeptKey& key : stopped) {
        // An empty digest marks a key whose end is not known. existsAfter is false then as well,
        // so it says nothing about the key until the digest is there.
        EXPECT_TRUE(key.digestAfter.empty());
        EXPECT_FALSE(key.existsAfter);
    }
    EXPECT_TRUE(stopped[0].before.exists);
    EXPECT_FALSE(stopped[1].before.exists);

    // The ends, in other letter case too, and of a key made below the covered tree.
    for (
        const char* line : {
            R"({"keyAfter":"software\\p","hive":"HKCU","existsAfter":true,"after":"1:a:1:b"})",
            R"({"keyAfter":"Software\\P\\New","hive":"HKCU","existsAfter":true,"after":"0:0:0:0"})",
            R"({"keyAfter":"Software\\Q","hive":"HKLM","existsAfter":false,"after":"none"})",
        }) {
        // The first end matches P though it is in small letters. The second names a key that was
        // never announced and is taken because it lies below the covered tree.
        ASSERT_TRUE(entries.Take(Parse(line))) << line;
    }
    EXPECT_FALSE(entries.EndRecorded());
    // The ends count only once the closing count is taken, so until then the list is the two keys
    // named at the start, without P\New.
    EXPECT_EQ(entries.Keys().size(), 2u) << "ends without the end are a stopped run's";
    // The count is of the ends taken, three, not of the two keys that were named.
    ASSERT_TRUE(entries.Take(Parse(R"({"keysAfter":3})")));
    ASSERT_TRUE(entries.EndRecorded());

    const auto finished = entries.Keys();
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(Utf16ToUtf8(finished[0].path), "Software\\P");  // as first named
    ASSERT_EQ(finished[0].before.values.size(), 1u);
    EXPECT_EQ(finished[0].digestAfter, "1:a:1:b");
    EXPECT_EQ(Utf16ToUtf8(finished[1].path), "Software\\P\\New");
    // No entry told of P\New before the run, so it is given as a key that was not there, which an
    // undo can tell from one that was changed.
    EXPECT_FALSE(finished[1].before.exists);
    EXPECT_TRUE(finished[1].existsAfter);
    EXPECT_EQ(finished[2].hive, LocalMachineHive());
    EXPECT_FALSE(finished[2].existsAfter);
}

}  // namespace
}  // namespace yx
