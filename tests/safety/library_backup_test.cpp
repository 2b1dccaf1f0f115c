// The backup the library writes, in both worlds: its manifest read back, the copies it keeps
// of the files a migration replaces, the order that makes it safe (entries on disk before the
// copy), a file that cannot be kept left unreplaced, and the store's retention and policy.
#include "safety/library_backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf.h"
#include "safety/backing_up_file_system.h"
#include "safety/backup_writer.h"
#include "safety/content_digest.h"
#include "safety/file_stamp.h"
#include "safety/manifest_json.h"
#include "safety/own_path.h"
#include "tests/support/file_world.h"
#include "tests/support/forwarding_own_files.h"
#include "tests/support/registry_under_test.h"

#if defined(_WIN32)
#include "platform/win32/wide.h"
#include "platform/win32/win32_own_files.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/content_digest.h"
#include "platform/posix/posix_own_files.h"
#endif

namespace yx {
namespace {

namespace fs = std::filesystem;
using safety::BackingUpFileSystem;
using safety::BackupWriter;
using safety::FileStamp;
using safety::LocalTime;
using safety::ManifestJson;

#if defined(_WIN32)
// OwnPath is UTF-16 text on Windows and the host's own byte string elsewhere. These two functions
// convert both ways, so the tests can look with std::filesystem at what the library wrote.
OwnPath Own(const fs::path& path) { return Narrow16(path.wstring()); }
fs::path Host(const OwnPath& path) { return fs::path(Wide(path)); }
std::unique_ptr<IOwnFiles> MakeOwnFiles() {
    return std::make_unique<Win32OwnFiles>(u"Local\\YxMiglib.BackupTest");
}
#else
OwnPath Own(const fs::path& path) { return path.string(); }
fs::path Host(const OwnPath& path) { return fs::path(path); }
std::unique_ptr<IOwnFiles> MakeOwnFiles() { return std::make_unique<posix::PosixOwnFiles>(); }
#endif

// A fixed clock makes the backup's name known beforehand: this time gives the id 20261225-231500.
constexpr LocalTime kChristmas{2026, 12, 25, 23, 15, 0};

std::string ReadHost(const fs::path& path) {
    // Opened as binary, so that "\r\n" and zero bytes come back as they were written. A file that
    // cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The manifest, an entry a line, as a reader takes it.
std::vector<ManifestJson> Entries(const fs::path& manifest) {
    std::vector<ManifestJson> entries;
    std::istringstream lines(ReadHost(manifest));
    for (std::string line; std::getline(lines, line);) {
        // A line that does not parse stays in the list as a discarded value, so a comparison of
        // the whole list fails on it instead of missing it.
        entries.push_back(ManifestJson::parse(line, nullptr, /*allow_exceptions=*/false));
    }
    return entries;
}

// Own files that refuse to create what refuse(path) names, as a full disk or a folder without
// rights would.
class RefusingOwnFiles final : public test::ForwardingOwnFiles {
  public:
    RefusingOwnFiles(IOwnFiles& inner, std::function<bool(const OwnPath&)> refuse)
        : ForwardingOwnFiles(inner), refuse_(std::move(refuse)) {}

    OwnResult<std::unique_ptr<IOwnFile>> CreateNew(const OwnPath& path) override {
        // Refused before the inner files are asked, so nothing is created on the disk, not even an
        // empty file.
        if (refuse_(path)) {
            return {nullptr, "cannot create " + safety::OwnText(path) + ": the disk is full"};
        }
        return ForwardingOwnFiles::CreateNew(path);
    }

  private:
    std::function<bool(const OwnPath&)> refuse_;
};

// The file layer below the backing-up one, which reads the manifest as each copy starts: what
// the copy may change must already be written there.
class WatchingFileSystem final : public IFileSystem {
  public:
    WatchingFileSystem(IFileSystem& inner, std::function<void()> beforeCopy)
        : inner_(inner), beforeCopy_(std::move(beforeCopy)) {}

    bool PathExists(std::u16string_view path) override { return inner_.PathExists(path); }
    bool IsDirectory(std::u16string_view path) override { return inner_.IsDirectory(path); }
    bool CreateDirectory(std::u16string_view path) override { return inner_.CreateDirectory(path); }
    int ShellCopy(const ShellCopyRequest& request) override {
        // Runs before the request is passed on, so the callback sees the disk in the state in
        // which the copy would begin.
        beforeCopy_();
        requests.push_back(request.from + u" -> " + request.to);
        return inner_.ShellCopy(request);
    }
    std::vector<FileEntry> FindFiles(std::u16string_view searchPath) override {
        return inner_.FindFiles(searchPath);
    }
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override {
        return inner_.ReadFileBytes(path);
    }
    std::optional<FileStatus> StatusOf(std::u16string_view path) override {
        return inner_.StatusOf(path);
    }

    std::vector<std::u16string> requests;

  private:
    // Held by reference: the world's files have to outlive this layer.
    IFileSystem& inner_;
    std::function<void()> beforeCopy_;
};

class LibraryBackupTest : public ::testing::Test {
  protected:
    LibraryBackupTest() {
        // The random number keeps apart test processes running at once, and the counter keeps
        // apart the fixtures within one process.
        static std::atomic<unsigned> counter{0};
        rootPath_ = fs::temp_directory_path() /
                    ("yx-library-backup-" + std::to_string(std::random_device{}()) + "-" +
                     std::to_string(counter++));
        fs::create_directory(rootPath_);
        root_ = Own(rootPath_);
        own_ = MakeOwnFiles();
    }
    ~LibraryBackupTest() override {
        // With an error_code the removal does not throw on a file system error, which in a
        // destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(rootPath_, ignored);
    }

    std::unique_ptr<BackupWriter> Writer(IOwnFiles& own, LocalTime time = kChristmas) {
        // The clock captures the time by value because the writer calls it after this function has
        // returned. The own files are taken by reference and have to outlive the writer. The 64
        // appears in the manifest as its "bitness".
        return std::make_unique<BackupWriter>(
            own, root_, [time] { return time; }, 64);
    }
    // The id can gain a suffix such as -2 when its name is taken, so the folder is asked for once
    // the backup has begun.
    fs::path FolderOf(const BackupWriter& writer) const { return rootPath_ / writer.Id(); }
    std::vector<std::string> Folders() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(rootPath_)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no fixed order; sorting lets the tests compare against a fixed
        // list. Plain files are listed too, so a stray one is noticed.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path rootPath_;
    OwnPath root_;
    std::unique_ptr<IOwnFiles> own_;
};

TEST_F(LibraryBackupTest, TheManifestReadsBackWithItsCopyAndItsCompletionRecord) {
    auto writer = Writer(*own_);
    // Creating a writer touches no disk. The folder comes with the first entry, so a run that
    // changes nothing leaves no empty backup.
    EXPECT_TRUE(Folders().empty()) << "made before its first entry";
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // 4 + 1 + 5 + 2 = 12 bytes. The zero and the "\r\n" would show a copy that was written as
    // text.
    const std::string bytes = std::string("kept\0bytes\r\n", 12);
    // Given without a digest. The writer works it out from the bytes it keeps, which is why the
    // expected copyStamp below has one.
    const FileStamp before{12, 1700000000123456700, {}};

    ASSERT_TRUE(writer->NoteDirectory(u"C:\\Users\\me\\Support\\Fonts"));
    ASSERT_TRUE(writer->NoteAdded(u"C:\\Users\\me\\Support\\new.ick", u"D:\\Old\\new.ick"));
    ASSERT_TRUE(writer->Keep(u"C:\\Users\\me\\Support\\acad.pgp", u"D:\\Old\\acad.pgp",
                             Bytes(bytes), before));
    // The usual order around a copy: note and keep what it may change, commit so that this is on
    // the disk, copy, and only then note what was written.
    ASSERT_TRUE(writer->Commit());
    ASSERT_TRUE(writer->NoteCopied(u"C:\\Users\\me\\Support\\acad.pgp",
                                   FileStamp{3, 5, safety::DigestOfBytes("new")}));
    // Append takes a finished line as it is, so the caller supplies the JSON and the newline that
    // ends it.
    ASSERT_TRUE(writer->Append("{\"key\":\"Software\\\\Maker\",\"hive\":\"HKCU\"}\n"));
    ASSERT_TRUE(writer->Finish());

    EXPECT_EQ(writer->Id(), "20261225-231500");
    const fs::path folder = FolderOf(*writer);
    const std::vector<ManifestJson> entries = Entries(folder / "manifest.jsonl");
    // The manifest writes the path with backslashes in both worlds, so the same backup reads alike
    // in each; a reader on the host has to turn them round.
    const std::string copy = "files\\0001\\acad.pgp";
    const FileStamp kept{12, before.modified, safety::DigestOfBytes(bytes)};
    const std::vector<ManifestJson> expected = {
        {{"format", 4},
         {"id", "20261225-231500"},
         {"created", "2026-12-25 23:15:00"},
         {"sequence", 1},
         {"bitness", 64},
         {"registry", "live"}},
        {{"directory", "C:\\Users\\me\\Support\\Fonts"}},
        {{"added", "C:\\Users\\me\\Support\\new.ick"}, {"from", "D:\\Old\\new.ick"}},
        {{"replaced", "C:\\Users\\me\\Support\\acad.pgp"},
         {"from", "D:\\Old\\acad.pgp"},
         {"copy", copy},
         {"copyStamp", kept.Text()}},
        {{"copied", "C:\\Users\\me\\Support\\acad.pgp"},
         {"stamp", FileStamp{3, 5, safety::DigestOfBytes("new")}.Text()}},
        {{"key", "Software\\Maker"}, {"hive", "HKCU"}},
        {{"end", true}}};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(ReadHost(folder / "files" / "0001" / "acad.pgp"), bytes);
    const std::string manifest = ReadHost(folder / "manifest.jsonl");
    const ManifestJson record = ManifestJson::parse(ReadHost(folder / "complete.json"));
    // Size and digest are of the whole manifest with its "end" line, so a manifest cut short or
    // changed later no longer fits its record.
    EXPECT_EQ(record, (ManifestJson{{"manifestSize", manifest.size()},
                                    {"manifestDigest", safety::DigestOfBytes(manifest)}}));
    EXPECT_THAT(Folders(), ::testing::ElementsAre("20261225-231500"));

    // Another begun within the same second takes the next name and the next place in order.
    auto next = Writer(*own_);
    // The second backup has the same time, so the time cannot order the two: the suffix keeps the
    // names apart and the sequence, 2 after 1, says which came later.
    ASSERT_TRUE(next->Begin());
    EXPECT_EQ(next->Id(), "20261225-231500-2");
    EXPECT_EQ(Entries(FolderOf(*next) / "manifest.jsonl").front().at("sequence"), 2);
}

TEST_F(LibraryBackupTest, AFolderThatCannotBeMadeIsAProblemNotAnEntry) {
    // A plain file under the very name the clock will give. The temporary stream is closed at the
    // end of this statement.
    std::ofstream(rootPath_ / "20261225-231500") << "planted";
    auto inMissingRoot = std::make_unique<BackupWriter>(
        *own_, Own(rootPath_ / "missing"), [] { return kChristmas; }, 32);

    // The writer does not create a missing root. The first note tries to begin the backup, fails,
    // and leaves the reason in Problem().
    EXPECT_FALSE(inMissingRoot->NoteDirectory(u"C:\\x"));
    EXPECT_FALSE(inMissingRoot->Begun());
    EXPECT_THAT(inMissingRoot->Problem(), ::testing::HasSubstr("missing"));
    // A folder whose manifest cannot be written is no backup: it goes again.
    RefusingOwnFiles full(*own_, [](const OwnPath& path) {
        // Only the manifest is refused, so the backup's folder is made first and the failure comes
        // after it.
        return safety::OwnText(path).find("manifest.jsonl") != std::string::npos;
    });
    auto unwritable = Writer(full);
    EXPECT_FALSE(unwritable->Begin());
    EXPECT_FALSE(unwritable->Begun());
    EXPECT_THAT(unwritable->Problem(), ::testing::HasSubstr("the disk is full"));
    // Only the planted file is left: the folder made for the unwritable backup was removed again,
    // and no "missing" root has appeared.
    EXPECT_THAT(Folders(), ::testing::ElementsAre("20261225-231500"));
    // A name taken by something else is passed over for the next.
    auto beside = Writer(*own_);
    ASSERT_TRUE(beside->Begin());
    EXPECT_EQ(beside->Id(), "20261225-231500-2");
}

// Real directories through the world's own file layer (the shell under Wine).
class BackingUpCopyTest : public LibraryBackupTest {
  protected:
    BackingUpCopyTest() : world_(test::CreateFileWorldUnderTest()) {
        // Three files meet two: acad.pgp has the same name on both sides, keys.ick meets KEYS.ICK,
        // which differs only in case, and fresh.ick has nothing to replace.
        source_ = world_->Root() + u"\\Old";
        target_ = world_->Root() + u"\\New";
        world_->WriteFile(source_ + u"\\acad.pgp", "new aliases");
        world_->WriteFile(source_ + u"\\keys.ick", "new keys");
        world_->WriteFile(source_ + u"\\fresh.ick", "fresh");
        world_->WriteFile(target_ + u"\\acad.pgp", "old aliases");
        // The zero byte needs the length given, 3 + 1 + 4 = 8, and shows that a kept copy does not
        // end at it.
        world_->WriteFile(target_ + u"\\KEYS.ICK", std::string("old\0keys", 8));
    }

    ShellCopyRequest Copy(std::u16string_view pattern) const {
        ShellCopyRequest request;
        request.from = source_ + u"\\" + std::u16string(pattern);
        request.to = target_;
        return request;
    }

    std::unique_ptr<test::FileWorld> world_;
    std::u16string source_;
    std::u16string target_;
};

TEST_F(BackingUpCopyTest, ACopyOverFilesKeepsEachOneFirstAndStampsWhatItWrote) {
    auto writer = Writer(*own_);
    std::vector<std::string> seenBeforeCopy;
    // The callback holds the writer by reference and asks for its folder only when a copy starts;
    // by then the first entry has begun the backup.
    WatchingFileSystem below(world_->Files(), [&] {
        const fs::path manifest = FolderOf(*writer) / "manifest.jsonl";
        for (const ManifestJson& entry : Entries(manifest)) {
            for (const char* kind : {"replaced", "added"}) {
                if (entry.contains(kind)) {
                    seenBeforeCopy.push_back(std::string(kind) + " " +
                                             entry.at(kind).get<std::string>());
                }
            }
        }
    });
    // The watcher stands below the backing-up layer, so it sees the request only after that layer
    // has done its work.
    BackingUpFileSystem files(below, *writer);
    files.Arm();

    ASSERT_EQ(files.ShellCopy(Copy(u"*.*")), shell::kOk);

    const std::string target = Utf16ToUtf8(target_);
    // Already in the manifest before a byte was copied. The names are spelled as in the target,
    // KEYS.ICK and not keys.ick, and the order is left open because it depends on how the folder
    // was listed.
    EXPECT_THAT(seenBeforeCopy, ::testing::UnorderedElementsAre("replaced " + target + "\\acad.pgp",
                                                                "replaced " + target + "\\KEYS.ICK",
                                                                "added " + target + "\\fresh.ick"));
    // The wildcard request goes down whole when each file could be kept; it is not split into one
    // copy for each file.
    EXPECT_EQ(below.requests.size(), 1u) << "one copy, as the engine asked";
    EXPECT_EQ(world_->ReadFile(target_ + u"\\acad.pgp"), "new aliases");
    ASSERT_TRUE(writer->Finish());
    std::map<std::string, std::string> kept;
    std::map<std::string, std::string> stamps;
    for (const ManifestJson& entry : Entries(FolderOf(*writer) / "manifest.jsonl")) {
        if (entry.contains("replaced")) {
            std::string copy = entry.at("copy").get<std::string>();
            std::replace(copy.begin(), copy.end(), '\\', '/');
            kept[entry.at("replaced").get<std::string>()] = ReadHost(FolderOf(*writer) / copy);
        }
        if (entry.contains("copied")) {
            stamps[entry.at("copied").get<std::string>()] = entry.value("stamp", "");
        }
    }
    EXPECT_EQ(kept, (std::map<std::string, std::string>{
                        {target + "\\acad.pgp", "old aliases"},
                        {target + "\\KEYS.ICK", std::string("old\0keys", 8)}}));
    // Three stamps to two kept copies: a file that was added is stamped too, so that an undo can
    // tell whether it has changed since.
    ASSERT_EQ(stamps.size(), 3u);
    const std::optional<FileStamp> acad = FileStamp::Parse(stamps[target + "\\acad.pgp"]);
    ASSERT_TRUE(acad);
    // "new aliases" is 11 bytes. The stamp describes what the copy wrote, not the file that was
    // there before.
    EXPECT_EQ(acad->size, 11u);
    EXPECT_EQ(acad->digest, safety::DigestOfBytes("new aliases"));
}

TEST_F(BackingUpCopyTest, AFileThatCannotBeKeptIsNotReplacedAndTheRestIsCopied) {
    // The copy of acad.pgp cannot be written; the one of KEYS.ICK can.
    RefusingOwnFiles refusing(*own_, [](const OwnPath& path) {
        return safety::OwnText(path).find("acad.pgp") != std::string::npos;
    });
    auto writer = Writer(refusing);
    BackingUpFileSystem files(world_->Files(), *writer);
    files.Arm();

    const int result = files.ShellCopy(Copy(u"*"));

    EXPECT_EQ(result, BackingUpFileSystem::kPassedOver) << "told as a copy that failed";
    // The caller learns here which destinations were left alone; the result only says that there
    // were some.
    EXPECT_THAT(files.PassedOver(), ::testing::ElementsAre(target_ + u"\\acad.pgp"));
    EXPECT_EQ(world_->ReadFile(target_ + u"\\acad.pgp"), "old aliases");
    EXPECT_EQ(world_->ReadFile(target_ + u"\\KEYS.ICK"), "new keys");
    EXPECT_EQ(world_->ReadFile(target_ + u"\\fresh.ick"), "fresh");
    ASSERT_TRUE(writer->Finish());
    std::vector<std::string> kinds;
    for (const ManifestJson& entry : Entries(FolderOf(*writer) / "manifest.jsonl")) {
        for (const char* kind : {"replaced", "added", "copied"}) {
            if (entry.contains(kind)) {
                kinds.push_back(std::string(kind) + " " + entry.at(kind).get<std::string>());
            }
        }
    }
    const std::string target = Utf16ToUtf8(target_);
    // acad.pgp has no entry of any kind: it was neither kept nor replaced, so an undo has nothing
    // to do for it.
    EXPECT_THAT(kinds, ::testing::UnorderedElementsAre(
                           "replaced " + target + "\\KEYS.ICK", "added " + target + "\\fresh.ick",
                           "copied " + target + "\\KEYS.ICK", "copied " + target + "\\fresh.ick"));
}

// Kept copies as hard links on the host, as the library's own files make them.
class HostLinker final : public safety::IFileLinker {
  public:
    explicit HostLinker(test::FileWorld& world) : world_(world) {}
    bool Link(std::u16string_view path, const OwnPath& copy) override {
        std::error_code error;
        // The existing file comes first and the new name second. Both names then lead to the same
        // content, so the old bytes are kept without being read or written.
        fs::create_hard_link(Host(world_.OwnPathOf(path)), Host(copy), error);
        return !error;
    }
    bool LinkBack(const OwnPath& copy, std::u16string_view path) override {
        std::error_code error;
        // The same call the other way round: the kept copy gives the file its old name back.
        fs::create_hard_link(Host(copy), Host(world_.OwnPathOf(path)), error);
        return !error;
    }

  private:
    test::FileWorld& world_;
};

// Counts the flushes of files and directories, the work a backup's safety costs.
class CountingOwnFiles final : public test::ForwardingOwnFiles {
  public:
    using ForwardingOwnFiles::ForwardingOwnFiles;

    OwnResult<std::unique_ptr<IOwnFile>> CreateNew(const OwnPath& path) override {
        OwnResult<std::unique_ptr<IOwnFile>> made = ForwardingOwnFiles::CreateNew(path);
        if (made.ok()) {
            // Each file made is wrapped so that its flushes add to the one counter here. The
            // wrapper refers to that counter, so this object has to outlive the files it made.
            made.value = std::make_unique<File>(std::move(made.value), flushes);
        }
        return made;
    }
    OwnStatus SyncDirectory(const OwnPath& directory) override {
        ++syncs;
        return ForwardingOwnFiles::SyncDirectory(directory);
    }

    int flushes = 0;
    int syncs = 0;

  private:
    class File final : public IOwnFile {
      public:
        File(std::unique_ptr<IOwnFile> inner, int& flushes)
            : inner_(std::move(inner)), flushes_(flushes) {}
        const OwnPath& Path() const override { return inner_->Path(); }
        OwnStatus Write(std::string_view bytes) override { return inner_->Write(bytes); }
        OwnStatus Flush() override {
            // Counted before the inner flush runs, so a failed one counts as well: the number is
            // of attempts.
            ++flushes_;
            return inner_->Flush();
        }
        OwnStatus Close() override { return inner_->Close(); }

      private:
        std::unique_ptr<IOwnFile> inner_;
        int& flushes_;
    };
};

// The world's files, with a copy that can be made to write nothing and names that can be made
// to stay.
class StubbornFileSystem final : public IFileSystem {
  public:
    explicit StubbornFileSystem(IFileSystem& inner) : inner_(inner) {}

    bool PathExists(std::u16string_view path) override { return inner_.PathExists(path); }
    bool IsDirectory(std::u16string_view path) override { return inner_.IsDirectory(path); }
    std::optional<FileEntry> FindEntry(std::u16string_view path) override {
        return inner_.FindEntry(path);
    }
    bool CreateDirectory(std::u16string_view path) override { return inner_.CreateDirectory(path); }
    int ShellCopy(const ShellCopyRequest& request) override {
        // Reports a failure without calling the inner layer, so the target stays exactly as it was
        // when the copy was asked for.
        return copyFails ? shell::kOk + 1 : inner_.ShellCopy(request);
    }
    std::vector<FileEntry> FindFiles(std::u16string_view searchPath) override {
        return inner_.FindFiles(searchPath);
    }
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override {
        return inner_.ReadFileBytes(path);
    }
    std::optional<FileStatus> StatusOf(std::u16string_view path) override {
        return inner_.StatusOf(path);
    }
    bool RemoveFile(std::u16string_view path) override {
        // For a path with the chosen ending the inner call is not made: the file stays and the
        // caller is told that it could not be removed.
        return !EndsWith(Utf16ToUtf8(path), staying) && inner_.RemoveFile(path);
    }

    bool copyFails = false;
    // No file in these tests ends in this, so by default each removal goes through.
    std::string staying = "\\none";

  private:
    static bool EndsWith(const std::string& text, const std::string& end) {
        // The lengths are compared first because the subtraction is unsigned: with a text shorter
        // than the ending it would wrap to a huge position.
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    IFileSystem& inner_;
};

// Each copy's kept bytes, by the path it kept.
std::map<std::string, std::string> KeptCopies(const fs::path& folder) {
    std::map<std::string, std::string> kept;
    for (const ManifestJson& entry : Entries(folder / "manifest.jsonl")) {
        if (entry.contains("replaced")) {
            std::string copy = entry.at("copy").get<std::string>();
            std::replace(copy.begin(), copy.end(), '\\', '/');
            // Keyed by the file's path, so a path recorded as replaced twice would show only its
            // later copy.
            kept[entry.at("replaced").get<std::string>()] = ReadHost(folder / copy);
        }
    }
    return kept;
}

// Linking keeps the old bytes by giving them a second name. For that to hold, the old name has to
// go before the copy writes; writing into the file in place would change the kept copy with it.
TEST_F(BackingUpCopyTest, FilesKeptByLinksCostOneFlushAForAnyNumberAndKeepTheirOldBytes) {
    struct Size {
        int files;
        int flushes = 0;
        int syncs = 0;
    };
    // Two sizes a factor of ten apart: a cost that grew with the number of files would show as a
    // difference between them.
    std::vector<Size> sizes = {{4}, {40}};
    for (Size& size : sizes) {
        const std::u16string folder =
            world_->Root() + u"\\Many" + Utf8ToUtf16(std::to_string(size.files));
        for (int i = 0; i < size.files; ++i) {
            const std::u16string name = u"\\f" + Utf8ToUtf16(std::to_string(i)) + u".shx";
            world_->WriteFile(folder + u"\\Old" + name, "new " + std::to_string(i));
            world_->WriteFile(folder + u"\\New" + name, "old " + std::to_string(i));
        }
        CountingOwnFiles counting(*own_);
        // The number of files serves as the seconds, so the two backups are named 20261225-231504
        // and 20261225-231540 and do not compete for one name.
        auto writer = Writer(counting, {2026, 12, 25, 23, 15, size.files});
        HostLinker linker(*world_);
        // Set before the copy, since that is when files are kept. The writer gets only a pointer,
        // so the linker has to stay alive as long as the writer uses it.
        writer->SetLinker(&linker);
        BackingUpFileSystem files(world_->Files(), *writer);
        files.Arm();
        ShellCopyRequest request;
        request.from = folder + u"\\Old\\*";
        request.to = folder + u"\\New";
        const int before = counting.flushes;

        ASSERT_EQ(files.ShellCopy(request), shell::kOk);

        // The difference leaves the flushes made by ShellCopy alone, including the one for the
        // manifest's header, as the backup begins within that call.
        size.flushes = counting.flushes - before;
        size.syncs = counting.syncs;
        const std::map<std::string, std::string> kept = KeptCopies(FolderOf(*writer));
        ASSERT_EQ(kept.size(), static_cast<std::size_t>(size.files));
        for (int i = 0; i < size.files; ++i) {
            const std::u16string name = u"\\f" + Utf8ToUtf16(std::to_string(i)) + u".shx";
            EXPECT_EQ(world_->ReadFile(folder + u"\\New" + name), "new " + std::to_string(i));
            // The names under New now hold the new text while the backup still holds the old, so
            // the two no longer share a file.
            EXPECT_EQ(kept.at(Utf16ToUtf8(folder + u"\\New" + name)), "old " + std::to_string(i))
                << "the copy wrote a new file, not the kept one in place";
        }
    }
    // The manifest's flushes alone, for its header and before the copy; the copies share a
    // numbered folder, so the folders flushed are as few for forty as for four.
    EXPECT_EQ(sizes[0].flushes, 2);
    EXPECT_EQ(sizes[1].flushes, 2);
    EXPECT_EQ(sizes[1].syncs, sizes[0].syncs);
}

TEST_F(BackingUpCopyTest, FilesOfOneNameAreKeptInNumberedFoldersApart) {
    // Copies share numbered folders; two of one name, in any case, cannot share one.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "copied");
        const std::u16string folder = world_->Root() + (linked ? u"\\Linked" : u"\\Copied");
        // x.shx and X.SHX lie in different folders but differ only in case, so on a file system
        // that ignores case one would overwrite the other in a shared folder. y.shx collides with
        // neither.
        const std::vector<std::u16string> names = {u"\\A\\x.shx", u"\\B\\X.SHX", u"\\B\\y.shx"};
        for (const std::u16string& name : names) {
            world_->WriteFile(folder + u"\\Old" + name, "new" + Utf16ToUtf8(name));
            world_->WriteFile(folder + u"\\New" + name, "old" + Utf16ToUtf8(name));
        }
        // Different seconds give the two rounds different backup folders, though both use the same
        // root.
        auto writer = Writer(*own_, {2026, 12, 25, 23, 15, linked ? 1 : 2});
        HostLinker linker(*world_);
        if (linked) {
            writer->SetLinker(&linker);
        }
        BackingUpFileSystem files(world_->Files(), *writer);
        files.Arm();
        ShellCopyRequest request;
        // The pattern matches the folders A and B themselves, so the files are found only by going
        // into them.
        request.from = folder + u"\\Old\\*";
        request.to = folder + u"\\New";

        ASSERT_EQ(files.ShellCopy(request), shell::kOk);

        std::map<std::string, std::string> expected;
        std::set<std::string> copies;
        for (const std::u16string& name : names) {
            expected[Utf16ToUtf8(folder + u"\\New" + name)] = "old" + Utf16ToUtf8(name);
        }
        for (const ManifestJson& entry : Entries(FolderOf(*writer) / "manifest.jsonl")) {
            if (entry.contains("replaced")) {
                copies.insert(entry.at("copy").get<std::string>());
            }
        }
        EXPECT_EQ(KeptCopies(FolderOf(*writer)), expected);
        // In whatever order the copy met them: the two of one name in two folders, the
        // other in the first.
        EXPECT_EQ(copies.size(), 3u);
        EXPECT_EQ(copies.count("files\\0001\\y.shx"), 1u);
        // Either spelling may be met first, so the sum is checked. If x.shx comes first it goes
        // into 0001 and X.SHX into 0002, and the counts are 1 + 0 here and 0 + 1 on the next line.
        EXPECT_EQ(copies.count("files\\0001\\x.shx") + copies.count("files\\0001\\X.SHX"), 1u);
        EXPECT_EQ(copies.count("files\\0002\\x.shx") + copies.count("files\\0002\\X.SHX"), 1u);
    }
}

TEST_F(BackingUpCopyTest, ALinkedFileWhoseNameStaysIsKeptApartAndOneLeftUnwrittenGetsItBack) {
    struct Case {
        const char* what;
        bool copyFails;
        const char* staying;
        int result;
        const char* left;
    };
    // In the first case the old name cannot be removed, so a link would share the file the copy
    // writes into, and the bytes are kept apart instead. In the second the name is gone and the
    // copy writes nothing, so the file has to be put back from what was kept.
    const Case cases[] = {
        {"a name that stays", false, "\\acad.pgp", shell::kOk, "new aliases"},
        {"a copy that wrote nothing", true, "\\none", shell::kOk + 1, "old aliases"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, because the first one leaves "new aliases" behind.
        world_->WriteFile(target_ + u"\\acad.pgp", "old aliases");
        StubbornFileSystem below(world_->Files());
        below.copyFails = c.copyFails;
        below.staying = c.staying;
        auto writer = Writer(*own_, {2026, 12, 25, 23, 15, c.copyFails ? 1 : 2});
        HostLinker linker(*world_);
        writer->SetLinker(&linker);
        BackingUpFileSystem files(below, *writer);
        files.Arm();

        // The result of the layer below is handed up unchanged: a copy that failed still counts as
        // failed even though its file was put back.
        EXPECT_EQ(files.ShellCopy(Copy(u"*.pgp")), c.result);

        EXPECT_EQ(world_->ReadFile(target_ + u"\\acad.pgp"), c.left);
        // The same in both cases: however the file was kept, and whether or not it was replaced,
        // the backup holds the old bytes.
        EXPECT_EQ(KeptCopies(FolderOf(*writer)).at(Utf16ToUtf8(target_ + u"\\acad.pgp")),
                  "old aliases");
    }
}

// The copy really replaces acad.pgp, so an armed layer would have had something to keep; unarmed
// it leaves no folder and the writer has not begun.
TEST_F(BackingUpCopyTest, UntilArmedEveryCallGoesStraightThroughAndNoBackupIsMade) {
    auto writer = Writer(*own_);
    BackingUpFileSystem files(world_->Files(), *writer);

    EXPECT_TRUE(files.CreateDirectory(world_->Root() + u"\\Made"));
    EXPECT_EQ(files.ShellCopy(Copy(u"*.pgp")), shell::kOk);

    EXPECT_EQ(world_->ReadFile(target_ + u"\\acad.pgp"), "new aliases");
    EXPECT_FALSE(writer->Begun());
    EXPECT_TRUE(Folders().empty());
}

TEST_F(BackingUpCopyTest, AFileStatusCountsNanosecondsFrom1970InBothWorlds) {
    // This helper takes whole seconds while StatusOf answers in nanoseconds, hence the factor of
    // 1000000000 below.
    world_->SetModificationTime(target_ + u"\\acad.pgp", 1700000000);

    const std::optional<FileStatus> status = world_->Files().StatusOf(target_ + u"\\acad.pgp");

    ASSERT_TRUE(status);
    EXPECT_EQ(status->size, 11u);
    // LL makes the product 64 bits wide on each platform: 1.7e18 is far beyond 32 bits and still
    // below the signed limit of about 9.2e18.
    EXPECT_EQ(status->modified, 1700000000LL * 1000000000);
    // A status is for files only: a folder that exists gives none, just as a missing name does.
    EXPECT_FALSE(world_->Files().StatusOf(target_));
    EXPECT_FALSE(world_->Files().StatusOf(target_ + u"\\missing.pgp"));
}

TEST(FileStampText, ReadsWhatItWritesAndTheOlderFormAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<FileStamp> stamp;
    };
    const std::string digest = safety::DigestOfBytes("x");
    // The current form is size, time and digest. The time may be negative, for one before 1970,
    // and the digest may be empty, but its colon has to be there, so "12:5" is refused. The older
    // form has five numbers, of which only the third and fourth are used: "1:2:3:4:5" gives size 3
    // and time 4.
    const Case cases[] = {
        {"12:-5:", FileStamp{12, -5, ""}},
        {"1:2:3:4:5", FileStamp{3, 4, ""}},
        {"", std::nullopt},
        {"12:5", std::nullopt},
        {"12:5:notadigest", std::nullopt},
        {"a:5:", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<FileStamp> parsed = FileStamp::Parse(c.text);
        // An ASSERT, so that c.stamp is read below only when it holds a value.
        ASSERT_EQ(parsed.has_value(), c.stamp.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->size, c.stamp->size) << c.text;
            EXPECT_EQ(parsed->modified, c.stamp->modified) << c.text;
            EXPECT_EQ(parsed->digest, c.stamp->digest) << c.text;
        }
    }
    // The time ends in 789, finer than the 100 ns steps of Windows: the text has to carry each
    // nanosecond and round nothing.
    const FileStamp written{7, 1700000000123456789, digest};
    const std::optional<FileStamp> back = FileStamp::Parse(written.Text());
    ASSERT_TRUE(back);
    EXPECT_TRUE(safety::Unchanged(written, *back));
}

TEST(ContentDigest, IsTheSameTextInBothWorlds) {
    // XXH3-128 of "abc", its high half first, as the command's backups have always written it.
    EXPECT_EQ(safety::DigestOfBytes("abc"), "06b05ab6733a618578af5f94892f3950");
#if !defined(_WIN32)
    const fs::path file = fs::temp_directory_path() / ("yx-digest-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary) << "abc";
    // Two routines compute digests, one from a file and one from memory. Stamps from either are
    // compared with each other, so they have to agree.
    EXPECT_EQ(posix::DigestOfFile(file.string()), safety::DigestOfBytes("abc"));
    fs::remove(file);
#endif
}

TEST_F(LibraryBackupTest, RetentionRemovesTheOldestCompleteBackupsAndLeavesStoppedOnes) {
    std::vector<std::string> ids;
    for (int second = 1; second <= 4; ++second) {
        // The seconds 1 to 4 give ids that sort in the order the backups were made, so ids[0] is
        // the oldest.
        auto writer = Writer(*own_, LocalTime{2026, 12, 25, 10, 0, second});
        ASSERT_TRUE(writer->NoteDirectory(u"C:\\x"));
        ASSERT_TRUE(writer->Finish());
        ids.push_back(writer->Id());
    }
    auto stopped = Writer(*own_, LocalTime{2026, 12, 24, 9, 0, 0});
    ASSERT_TRUE(stopped->NoteDirectory(u"C:\\x"));
    // Its entries are on the disk but Finish is not called, so it has no completion record, as if
    // the run had stopped partway.
    ASSERT_TRUE(stopped->Commit());
    // Destroying the writer does not finish the backup; it only lets go of it before the folders
    // are cleaned.
    stopped.reset();
    std::ofstream(rootPath_ / "notes.log") << "a line\n";

    // The two newest of the four finished ones stay. The stopped one is older than all of them,
    // yet it is neither removed nor counted among the two, and the plain file is left alone.
    safety::RemoveOldBackups(*own_, root_, 2);

    EXPECT_THAT(Folders(), ::testing::ElementsAre("20261224-090000", ids[2], ids[3], "notes.log"));
    // Zero means that no finished backup stays, not that there is no limit.
    safety::RemoveOldBackups(*own_, root_, 0);
    EXPECT_THAT(Folders(), ::testing::ElementsAre("20261224-090000", "notes.log"));
}

TEST_F(LibraryBackupTest, NotesGainALineEachTime) {
    const OwnPath notes = safety::OwnChild(root_, safety::OwnName("notes.log"));

    // The file does not exist yet: the first call creates it and the second adds to its end. The
    // caller supplies the newline.
    ASSERT_TRUE(safety::AppendNote(*own_, notes, "first\n").ok());
    ASSERT_TRUE(safety::AppendNote(*own_, notes, "second\n").ok());

    EXPECT_EQ(ReadHost(Host(notes)), "first\nsecond\n");
    EXPECT_THAT(Folders(), ::testing::ElementsAre("notes.log"));
}

TEST(KeepBackupsPolicy, ADwordSetsTheNumberAndAnythingElseLeavesTen) {
    struct Case {
        const char* what;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        std::uint32_t kept;
    };
    // The bytes are little-endian: {0x2c, 1, 0, 0} is 0x012c = 300. "text" has the four bytes of a
    // DWORD too, so only its type tells it apart, while 0 is a valid setting and does not fall
    // back to ten.
    const Case cases[] = {
        {"absent", reg::kTypeNone, {}, 10},         {"none", reg::kTypeDword, {0, 0, 0, 0}, 0},
        {"one", reg::kTypeDword, {1, 0, 0, 0}, 1},  {"many", reg::kTypeDword, {0x2c, 1, 0, 0}, 300},
        {"text", reg::kTypeSz, {'5', 0, 0, 0}, 10}, {"short", reg::kTypeBinary, {1}, 10},
    };
    for (const Case& c : cases) {
        // A new registry for each case, so the "absent" case is sure to find no value left by
        // another.
        std::unique_ptr<IRegistry> registry = test::CreateRegistryUnderTest();
        // For "absent" not even the policy key is made, so a missing key has to give the default
        // as well.
        if (c.type != reg::kTypeNone) {
            RegKey key = nullptr;
            ASSERT_EQ(
                registry->CreateKey(LocalMachineHive(), safety::kPolicyKey, reg::kOptionNonVolatile,
                                    reg::kKeyReadWrite, &key, nullptr),
                reg::kSuccess);
            ASSERT_EQ(registry->SetValue(key, safety::kKeepBackupsValue, c.type, c.data.data(),
                                         static_cast<std::uint32_t>(c.data.size())),
                      reg::kSuccess);
            registry->CloseKey(key);
        }
        // Read through the registry alone, after the key used for writing is closed, so
        // KeptBackups has to open the policy key by itself.
        EXPECT_EQ(safety::KeptBackups(*registry), c.kept) << c.what;
    }
}

}  // namespace
}  // namespace yx
