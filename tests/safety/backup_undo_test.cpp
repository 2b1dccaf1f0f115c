// The undo of a library backup, in both worlds: a migration-like run through the backing-up
// file layer and the write-ahead registry, then its undo, which gives back the registry and
// the files byte for byte; what changed since and a damaged copy refuse it before anything
// changes; an undo stopped anywhere is finished by the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/case_fold.h"
#include "common/utf.h"
#include "safety/backing_up_file_system.h"
#include "safety/backup_manifest.h"
#include "safety/backup_writer.h"
#include "safety/content_digest.h"
#include "safety/file_stamp.h"
#include "safety/key_digest.h"
#include "safety/manifest_json.h"
#include "safety/own_path.h"
#include "safety/undo_backup.h"
#include "safety/undo_journal.h"
#include "safety/write_ahead_registry.h"
#include "tests/safety/write_ahead_fixture.h"
#include "tests/support/file_world.h"
#include "tests/support/forwarding_own_files.h"
#include "tests/support/registry_text.h"
#include "tests/support/registry_under_test.h"

#if defined(_WIN32)
#include "platform/win32/win32_own_files.h"
#else
#include "platform/posix/posix_own_files.h"
#endif

namespace yx {
namespace {

using safety::BackupState;
using safety::LibraryBackupContents;
using safety::UndoOutcome;
using Status = safety::UndoOutcome::Status;

#if defined(_WIN32)
std::unique_ptr<IOwnFiles> MakeOwnFiles() {
    return std::make_unique<Win32OwnFiles>(u"Local\\YxMiglib.UndoTest");
}
#else
std::unique_ptr<IOwnFiles> MakeOwnFiles() { return std::make_unique<posix::PosixOwnFiles>(); }
#endif

// R2's Migrate starts with another Color, a value Stale and no Menus key; a migration gives it
// Color 7 and Menus as in R1's Mine. With Settings, where one value is changed and one dropped, an
// undo has to restore changed values, bring back deleted ones and remove a key that was not there
// before.
constexpr char kRegistry[] = R"(
[HKCU\Software\Maker\R1\Profiles\Mine]
"Color" = REG_DWORD 0x00000007
[HKCU\Software\Maker\R1\Profiles\Mine\Menus]
"File" = REG_SZ "new menus"
[HKCU\Software\Maker\R2\Profiles\Migrate]
"Color" = REG_DWORD 0x00000003
"Stale" = REG_SZ "old"
[HKCU\Software\Maker\R2\Settings]
"Keep" = REG_SZ "yes"
"Drop" = REG_SZ "no"
)";
constexpr char16_t kMigrate[] = u"Software\\Maker\\R2\\Profiles\\Migrate";
constexpr char16_t kSettings[] = u"Software\\Maker\\R2\\Settings";

// Changes every file layer call of a change is, refused once the switch lets none happen.
class KillableFiles final : public IFileSystem {
  public:
    // Holds both by reference, so the inner file system and the switch must outlive this object.
    // The switch may be shared with a registry or a linker, so that one count runs through all of
    // them.
    KillableFiles(IFileSystem& inner, test::KillSwitch& kill) : inner_(inner), kill_(kill) {}

    // Questions and reads go straight through and never ask the switch: a stopped run can still
    // see the files as they stand, and the stopping point depends on changes alone.
    bool PathExists(std::u16string_view path) override { return inner_.PathExists(path); }
    bool IsDirectory(std::u16string_view path) override { return inner_.IsDirectory(path); }
    bool CreateDirectory(std::u16string_view path) override {
        // The switch is asked first, and a refusal ends the expression there, so a refused change
        // never reaches the inner file system. The other changing calls keep the same order.
        return kill_.Lets() && inner_.CreateDirectory(path);
    }
    int ShellCopy(const ShellCopyRequest& request) override {
        // One call is one change to the switch, however many files its request names: it goes to
        // the inner layer whole or not at all.
        return kill_.Lets() ? inner_.ShellCopy(request) : 29;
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
    bool SetModifiedTime(std::u16string_view path, std::int64_t modified) override {
        return kill_.Lets() && inner_.SetModifiedTime(path, modified);
    }
    bool RemoveFile(std::u16string_view path) override {
        return kill_.Lets() && inner_.RemoveFile(path);
    }
    bool RemoveEmptyDirectory(std::u16string_view path) override {
        return kill_.Lets() && inner_.RemoveEmptyDirectory(path);
    }

  private:
    IFileSystem& inner_;
    test::KillSwitch& kill_;
};

// ORVIK's folders with a user's files, the registry of two releases, and a root for backups.
class Scene {
  public:
    // Sets up the start that the counts in the tests rest on. Of the four files in Old, acad.pgp
    // and keys.ick meet a file of the same name in New, the second in another case, and will
    // replace it; fresh.ick and Support\deep.lsp meet none and will be added. Hence two files put
    // back, two removed and one directory.
    Scene()
        : world_(test::CreateFileWorldUnderTest()),
          registry_(test::CreateRegistryUnderTest()),
          own_(MakeOwnFiles()) {
        old_ = world_->Root() + u"\\Old";
        new_ = world_->Root() + u"\\New";
        backups_ = world_->Root() + u"\\Backups";
        world_->WriteFile(old_ + u"\\acad.pgp", "new aliases");
        world_->WriteFile(old_ + u"\\keys.ick", "new keys");
        world_->WriteFile(old_ + u"\\fresh.ick", "fresh");
        world_->WriteFile(old_ + u"\\Support\\deep.lsp", "deep");
        world_->WriteFile(new_ + u"\\acad.pgp", "old aliases");
        // The length is given because of the zero byte inside: 3 + 1 + 4 = 8 bytes. Without it the
        // string would end after "old", and a loss of bytes behind a zero would go unseen.
        world_->WriteFile(new_ + u"\\KEYS.ICK", std::string("old\0keys", 8));
        // Fixed times, different for each file, let Snapshot show when an undo gives back the
        // bytes but not the time, or mixes the two up.
        world_->SetModificationTime(new_ + u"\\acad.pgp", 1500000000);
        world_->SetModificationTime(new_ + u"\\KEYS.ICK", 1600000000);
        world_->MakeDirectory(backups_);
        test::LoadRegistryText(*registry_, kRegistry);
    }

    // Files, times and keys, as an undo must leave them.
    std::string Snapshot() {
        // Only the two files that get replaced have their times listed; a missing one shows as "-"
        // and so still makes the text differ.
        std::string times;
        for (const char16_t* name : {u"\\acad.pgp", u"\\KEYS.ICK"}) {
            const auto time = world_->ModificationTime(new_ + name);
            times += Utf16ToUtf8(name) + " " + (time ? std::to_string(*time) : "-") + "\n";
        }
        // Covers the New folder and the registry below Software\Maker. The backups folder is left
        // out, so a snapshot taken before there was a backup can equal one taken after the undo
        // dropped it.
        return world_->DumpTree(new_) + times +
               test::DumpRegistryText(*registry_, CurrentUserHive(), u"Software\\Maker");
    }

    // A migration: its profile's tree covered and rebuilt, a setting changed and one dropped,
    // the earlier release's files copied over ORVIK's (one replaced under another case, a
    // directory made). Without finish, stopped before its end was recorded.
    // Through through, when given, in place of the world's files, and with linker keeping the
    // files it replaces by links (the fast path), where it is given.
    void Migrate(bool finish = true, IFileSystem* through = nullptr,
                 safety::IFileLinker* linker = nullptr) {
        // The clock is a function that returns one fixed time, so nothing in the backup depends on
        // when the test runs.
        safety::BackupWriter writer(
            *own_, Own(backups_), [] { return safety::LocalTime{2026, 12, 25, 23, 15, 0}; }, 64);
        // Set before the file layer is made and used; with the default null no linker is given,
        // and the fast path is not taken.
        writer.SetLinker(linker);
        // The file layer and the registry below share this one writer, so files and keys land in
        // the same backup and are undone together.
        safety::BackingUpFileSystem files(through ? *through : world_->Files(), writer);
        files.Arm();
        safety::WriteAheadRegistry run(*registry_, writer);
        // Comes before the first change below Migrate, so that the tree is covered as it was.
        // Settings lies outside that tree, and its changes reach the backup through the
        // write-ahead registry itself.
        run.CoverSubtree(CurrentUserHive(), kMigrate);
        {
            // The inner scope ends the three keys' objects before the files are copied and before
            // the state of the keys after the run is recorded.
            test::RunKey profile(run);
            profile.Open(CurrentUserHive(), kMigrate);
            profile.Set(u"Color", 7);
            profile.Delete(u"Stale");
            test::RunKey menus(run);
            menus.Create(profile.Get(), u"Menus");
            menus.SetString(u"File", u"new menus");
            test::RunKey settings(run);
            settings.Open(CurrentUserHive(), kSettings);
            settings.Delete(u"Drop");
            settings.SetString(u"Keep", u"changed");
        }
        ShellCopyRequest copy;
        copy.from = old_ + u"\\*";
        copy.to = new_;
        const int copied = files.ShellCopy(copy);
        // Taken here already, since a run that is to be killed returns just below and Backup needs
        // the id to find the folder.
        id_ = writer.Id();
        // The copy's result is not checked on this path, as a killed copy may well fail. Nothing
        // of the run's end is recorded either, whatever finish says.
        if (through) {
            return;  // the run is killed somewhere in its copy
        }
        // ASSERT leaves only this helper, not the test that called it, so the tests also check for
        // themselves that the snapshot has changed.
        ASSERT_EQ(copied, shell::kOk);
        // The new bytes are read under the old spelling KEYS.ICK, though they came from keys.ick.
        ASSERT_EQ(world_->ReadFile(new_ + u"\\KEYS.ICK"), "new keys");
        ASSERT_EQ(world_->ReadFile(new_ + u"\\Support\\deep.lsp"), "deep");
        if (finish) {
            // The order matters: what the keys hold after the run belongs in the backup before
            // Finish completes it. An undo needs it to tell the run's own values from later ones.
            ASSERT_TRUE(run.RecordKeysAfter());
            ASSERT_TRUE(writer.Finish()) << writer.Problem();
        }
        id_ = writer.Id();
    }

    // The same migration as the Linux command makes it in a Wine prefix (format 3): each file
    // it replaces kept as "files/NNNN", the files copied, then, before its save writes the
    // registry's files, each key it changes with what the save leaves. Its stamps are to the
    // nanosecond, where the files' times show in Windows' steps of 100 ns. Without save,
    // stopped before it: the registry as it was, and the last copy not noted.
    void MigrateAsTheLinuxCommand(bool save = true) {
        // Written out by hand, as no BackupWriter takes part here. The same id names the folder
        // and stands in the header, and a header of another id makes the backup damaged.
        id_ = "20261225-231500";
        const std::u16string folder = backups_ + u"\\" + Utf8ToUtf16(id_);
        std::string lines = safety::ManifestLine({{"format", 3},
                                                  {"id", id_},
                                                  {"created", "2026-12-25 23:15:00"},
                                                  {"sequence", 1},
                                                  {"bitness", 64}});
        // Gives a file's stamp as text: size, time and digest, as the file stands at the moment of
        // the call. The finer part adds nanoseconds below one step of 100, such as 37, which a
        // file layer that counts in those steps cannot show.
        const auto stamp = [&](const std::u16string& path, std::int64_t finer) {
            const std::optional<FileStatus> status = world_->Files().StatusOf(path);
            const std::optional<std::string> bytes = world_->ReadFile(path);
            EXPECT_TRUE(status && bytes);
            return safety::FileStamp{bytes->size(), status->modified + finer,
                                     safety::DigestOfBytes(*bytes)}
                .Text();
        };
        // Plays one file of the command's copy. The old bytes are kept and stamped first, then the
        // new ones written, then the copy noted; with replace false there is nothing to keep and
        // the file is told as added.
        const auto copy = [&](const char16_t* from, const char16_t* to, bool replace, bool note) {
            const std::string path = Utf16ToUtf8(new_ + to);
            if (replace) {
                // Numbers the copies from files/0001. In "files/0001" the part before the last
                // digit is nine characters long, so substr(9) gives "1" for the name on disk. The
                // three fixed zeros give four-digit names only up to nine copies.
                const std::string kept = "files/000" + std::to_string(++copies_);
                world_->WriteFile(folder + u"\\files\\000" + Utf8ToUtf16(kept.substr(9)),
                                  *world_->ReadFile(new_ + to));
                // The stamp must be taken here, while the path still holds the old file: after the
                // write below it would describe the new bytes and the undo would find the copy
                // damaged.
                lines += safety::ManifestLine({{"replaced", path},
                                               {"from", Utf16ToUtf8(old_ + from)},
                                               {"copy", kept},
                                               {"copyStamp", stamp(new_ + to, 37)}});
            } else {
                lines +=
                    safety::ManifestLine({{"added", path}, {"from", Utf16ToUtf8(old_ + from)}});
            }
            world_->WriteFile(new_ + to, *world_->ReadFile(old_ + from));
            // Gives the new file a time of its own, unlike the old one's: 1700000001 for the first
            // three files, as only replaced ones raise the count, and 1700000002 for KEYS.ICK.
            world_->SetModificationTime(new_ + to, 1700000000 + copies_);
            // Without the note the manifest foresees the file but does not say that its copy was
            // made, as when a run stops between the two.
            if (note) {
                lines += safety::ManifestLine({{"copied", path}, {"stamp", stamp(new_ + to, 63)}});
            }
        };
        copy(u"\\acad.pgp", u"\\acad.pgp", true, true);
        copy(u"\\fresh.ick", u"\\fresh.ick", false, true);
        // Told before the file that is made inside it, so the manifest names the directory first,
        // as a run that makes it would.
        lines += safety::ManifestLine({{"directory", Utf16ToUtf8(new_ + u"\\Support")}});
        copy(u"\\Support\\deep.lsp", u"\\Support\\deep.lsp", false, true);
        // Only this last copy depends on save: a run stopped before its save has KEYS.ICK already
        // overwritten, but not noted as copied.
        copy(u"\\keys.ick", u"\\KEYS.ICK", true, save);
        if (save) {
            const std::u16string menus = std::u16string(kMigrate) + u"\\Menus";
            // All three states are read before any key is changed. Menus does not exist yet, so
            // its state says so and its entry below gets null for before.
            std::vector<std::pair<std::u16string, safety::KeyState>> keys;
            for (const std::u16string& key :
                 {std::u16string(kMigrate), menus, std::u16string(kSettings)}) {
                keys.emplace_back(key, safety::ReadKeyState(*registry_, CurrentUserHive(), key));
            }
            {
                // Changes the live registry directly, past any write-ahead layer: the manifest's
                // key lines are this run's only record of it.
                test::RunKey profile(*registry_);
                profile.Open(CurrentUserHive(), kMigrate);
                profile.Delete(u"Stale");
                test::RunKey made(*registry_);
                made.Create(profile.Get(), u"Menus");
                made.SetString(u"File", u"new menus");
                test::RunKey settings(*registry_);
                settings.Open(CurrentUserHive(), kSettings);
                settings.Delete(u"Drop");
                settings.SetString(u"Keep", u"changed");
            }
            for (const auto& [key, before] : keys) {
                // Read once all changes are made, so it is the state an undo must find to go
                // ahead. The digest text "none" stands for a key that does not exist, from which
                // existsAfter is taken.
                const std::string after = safety::KeyDigest(*registry_, CurrentUserHive(), key);
                lines +=
                    safety::ManifestLine({{"key", Utf16ToUtf8(key)},
                                          {"hive", "HKCU"},
                                          {"before", before.exists ? safety::KeyStateJson(before)
                                                                   : safety::ManifestJson(nullptr)},
                                          {"existsAfter", after != "none"},
                                          {"after", after}});
            }
            // Made up from four bytes of text. No file files/0003 is written to the folder, and
            // the undo must still succeed: it gives the keys back from the key lines, not from a
            // copy of the registry's file.
            const safety::FileStamp user{4, 0, safety::DigestOfBytes("REGE")};
            lines += safety::ManifestLine(
                {{"registry",
                  {{{"name", "user.reg"}, {"copy", "files/0003"}, {"copyStamp", user.Text()}}}}});
            // Has to follow the registry line, since a save told before the registry was kept
            // makes the manifest damaged. The key lines come before both, as only those count as
            // saved.
            lines += safety::ManifestLine({{"saved", {{{"name", "user.reg"}}}}});
            lines +=
                safety::ManifestLine({{"end", true}, {"appDirectory", "x"}, {"release", "R1"}});
        }
        // Written in one piece at the end. From here on the lines must not change, because the
        // completion record holds their exact size and digest.
        world_->WriteFile(folder + u"\\manifest.jsonl", lines);
        if (save) {
            world_->WriteFile(
                folder + u"\\complete.json",
                safety::ManifestLine({{"manifestSize", lines.size()},
                                      {"manifestDigest", safety::DigestOfBytes(lines)}}));
        }
    }

    // The same as the file layer tells it, names without regard to case: a file whose name
    // the run took away comes back under the name its copy was kept by.
    std::string FoldedSnapshot() {
        // Builds one entry per file: folded name, bytes and time in whole seconds, each led by a
        // line break. Folding makes KEYS.ICK and keys.ick the same, which Snapshot would tell
        // apart.
        std::string files;
        for (const FileEntry& entry : world_->Files().FindFiles(new_ + u"\\*")) {
            if (entry.name == u"." || entry.name == u"..") {
                continue;
            }
            const std::u16string path = new_ + u"\\" + entry.name;
            const auto bytes = world_->Files().ReadFileBytes(path);
            const auto status = world_->Files().StatusOf(path);
            files.push_back('\n');
            files += Utf16ToUtf8(Folded(entry.name)) + " " +
                     (bytes ? std::string(bytes->begin(), bytes->end()) : "-") + " " +
                     (status ? std::to_string(status->modified / 1000000000) : "-");
        }
        std::vector<std::string> lines;
        // Starts at 1 to step over the leading line break. For the last entry find gives npos,
        // which min turns into the text's length; from then passes the end and the loop stops.
        // With no files the text is empty, and 1 <= 0 fails at once.
        for (std::size_t from = 1; from <= files.size();) {
            const std::size_t end = std::min(files.find('\n', from), files.size());
            lines.push_back(files.substr(from, end - from));
            from = end + 1;
        }
        // The order in which the file layer lists a folder may change once a file has been taken
        // away and put back, so the lines are sorted before they are compared.
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return text + test::DumpRegistryText(*registry_, CurrentUserHive(), u"Software\\Maker");
    }

    LibraryBackupContents Backup() { return safety::ReadLibraryBackup(*own_, Own(backups_), id_); }

    // Undoes the backup through the scene's own files and registry unless others are given, such
    // as ones that can be stopped. The backup is read from disk again on each call, so a second
    // undo works from what the first one left there.
    UndoOutcome Undo(IFileSystem* files = nullptr, IRegistry* registry = nullptr) {
        const LibraryBackupContents backup = Backup();
        // An EXPECT, since ASSERT cannot be used in a function that returns a value. A stopped run
        // counts as fit for undo just as a complete one does.
        EXPECT_TRUE(backup.state == BackupState::kComplete || backup.state == BackupState::kStopped)
            << backup.problem;
        return safety::UndoLibraryBackup(
            {*own_, files ? *files : world_->Files(), registry ? *registry : *registry_,
             backups_ + u"\\" + Utf8ToUtf16(id_)},
            backup);
    }

    OwnPath Own(std::u16string_view path) const { return world_->OwnPathOf(path); }
    // Goes by the manifest alone: no backup can be read without it, and a run killed early enough
    // may not have written one.
    bool BackupThere() {
        return world_->ReadFile(backups_ + u"\\" + Utf8ToUtf16(id_) + u"\\manifest.jsonl")
            .has_value();
    }

    // Declared first and so destroyed last: the registry and the own files are gone before the
    // world whose folders they may work in.
    std::unique_ptr<test::FileWorld> world_;
    std::unique_ptr<IRegistry> registry_;
    std::unique_ptr<IOwnFiles> own_;
    std::u16string old_;
    std::u16string new_;
    std::u16string backups_;
    std::string id_;
    // Counts the copies MigrateAsTheLinuxCommand has kept, which gives each its number; the file
    // times written there depend on it too.
    int copies_ = 0;
};

TEST(BackupUndoTest, PutsBackTheKeysAndFilesAsTheyWereAndDropsTheBackup) {
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "a run that ended" : "a run stopped before its end");
        Scene scene;
        const std::string before = scene.Snapshot();
        scene.Migrate(finished);
        // Guards the test against a migration that did nothing, after which an undo that does
        // nothing would pass as well.
        ASSERT_NE(scene.Snapshot(), before);
        const LibraryBackupContents backup = scene.Backup();
        EXPECT_EQ(backup.state, finished ? BackupState::kComplete : BackupState::kStopped);
        // Two replaced and two added files; the one directory is Support, made for deep.lsp.
        EXPECT_EQ(backup.files.size(), 4u);
        EXPECT_EQ(backup.directories.size(), 1u);

        const UndoOutcome undone = scene.Undo();
        ASSERT_EQ(undone.status, Status::kUndone) << undone.error;
        EXPECT_EQ(undone.putBack, 2u);
        EXPECT_EQ(undone.removed, 2u);
        EXPECT_EQ(scene.Snapshot(), before);
        // Asked for by name as well, since it lay in a directory that the run itself had made and
        // the undo had to remove.
        EXPECT_FALSE(scene.world_->ReadFile(scene.new_ + u"\\Support\\deep.lsp"));
        EXPECT_FALSE(scene.BackupThere());
    }
}

TEST(BackupUndoTest, WhatChangedSinceIsNamedAndNothingIsChanged) {
    // Each case makes one change after a finished migration. The text in named must turn up in the
    // single line the undo gives as its reason, so it is a part of a path and not the whole
    // message.
    struct Case {
        const char* what;
        std::function<void(Scene&)> change;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"a replaced file written since",
         [](Scene& s) { s.world_->WriteFile(s.new_ + u"\\acad.pgp", "mine now"); }, "the file C:"},
        {"a replaced file removed since",
         [](Scene& s) { ASSERT_TRUE(s.world_->Files().RemoveFile(s.new_ + u"\\KEYS.ICK")); },
         "KEYS.ICK (it is gone)"},
        {"an added file written since",
         [](Scene& s) { s.world_->WriteFile(s.new_ + u"\\fresh.ick", "my own"); }, "fresh.ick"},
        {"a changed key written since",
         [](Scene& s) {
             test::RunKey settings(*s.registry_);
             settings.Open(CurrentUserHive(), kSettings);
             settings.SetString(u"Keep", u"mine");
         },
         "the registry key HKEY_CURRENT_USER\\Software\\Maker\\R2\\Settings"},
        {"a key made below the covered tree since",
         [](Scene& s) {
             // Menus was made by the migration, and the new key lies below it. Its values are
             // untouched, so a check of values alone would miss this; the undo has to name Menus,
             // whose removal would take the user's key with it.
             test::RunKey mine(*s.registry_);
             mine.Create(CurrentUserHive(), u"Software\\Maker\\R2\\Profiles\\Migrate\\Menus\\Mine");
         },
         "Migrate\\Menus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.Migrate();
        c.change(scene);
        // Taken after the user's change, not before: the refused undo has to leave that change in
        // place along with the rest of the migration.
        const std::string changed = scene.Snapshot();
        const UndoOutcome refused = scene.Undo();
        ASSERT_EQ(refused.status, Status::kChangedSince);
        ASSERT_EQ(refused.lines.size(), 1u);
        EXPECT_NE(refused.lines[0].find(c.named), std::string::npos) << refused.lines[0];
        EXPECT_EQ(scene.Snapshot(), changed);
        EXPECT_TRUE(scene.BackupThere());
        // A refusal must come before the journal is begun. With a journal there, the next undo
        // would go on as one that had been stopped part way.
        EXPECT_FALSE(safety::UndoJournal::Begun(*scene.own_, scene.Backup().folder));
    }
}

TEST(BackupUndoTest, ADamagedCopyRefusesTheUndoBeforeAnythingChanges) {
    Scene scene;
    scene.Migrate();
    const LibraryBackupContents backup = scene.Backup();
    const safety::KeptFile* kept = nullptr;
    // Takes the last replaced file in the list; either of the two would do. Added files have no
    // copy that could be damaged, so they are passed over.
    for (const safety::KeptFile& file : backup.files) {
        if (file.action == safety::KeptFile::Action::kReplaced) {
            kept = &file;
        }
    }
    ASSERT_NE(kept, nullptr);
    // The path comes from the entry itself, so the test does not depend on how the library names
    // its copies.
    scene.world_->WriteFile(scene.backups_ + u"\\" + Utf8ToUtf16(scene.id_) + u"\\" +
                                Utf8ToUtf16(safety::CopyText(*kept)),
                            "not as kept");
    // The damage lies in the backup folder, which the snapshot does not cover, so any difference
    // later can only come from the undo.
    const std::string migrated = scene.Snapshot();
    const UndoOutcome refused = scene.Undo();
    ASSERT_EQ(refused.status, Status::kDamaged);
    ASSERT_EQ(refused.lines.size(), 1u);
    EXPECT_NE(refused.lines[0].find(safety::CopyText(*kept)), std::string::npos);
    EXPECT_EQ(scene.Snapshot(), migrated);
}

TEST(BackupUndoTest, AnUndoStoppedAtAnyStepIsFinishedByTheNext) {
    // Lets one more change through on each round, beginning with none, until an undo gets to its
    // end. Each round needs a new scene, because the one before was migrated and undone.
    for (std::uint64_t at = 0;; ++at) {
        SCOPED_TRACE("stopped after " + std::to_string(at) + " changes");
        Scene scene;
        const std::string before = scene.Snapshot();
        scene.Migrate();
        test::KillSwitch kill;
        kill.At(at);
        // The files and the registry ask the same switch, so the count runs on from one to the
        // other and the undo is stopped in both parts as well as between them.
        KillableFiles files(scene.world_->Files(), kill);
        test::KillableRegistry registry(*scene.registry_, kill);
        const UndoOutcome first = scene.Undo(&files, &registry);
        // The first undo that was never refused ends the loop. It must have needed more than 8
        // changes, or too few stopping points were tried for the test to mean much.
        if (first.status == Status::kUndone) {
            EXPECT_EQ(scene.Snapshot(), before);
            EXPECT_GT(at, 8u) << "every key and file is a change of its own";
            break;
        }
        ASSERT_EQ(first.status, Status::kStoppedPartWay);
        EXPECT_TRUE(scene.BackupThere());
        // Runs over the real files and registry, as the next start after a kill would, and has
        // only the disk and the registry to learn from how far the first one came.
        const UndoOutcome second = scene.Undo();
        ASSERT_EQ(second.status, Status::kUndone) << second.error << " " << second.lines.size()
                                                  << (second.lines.empty() ? "" : second.lines[0]);
        // This holds even when no change at all was let through: the journal is begun before the
        // first change, so the next undo finds it.
        EXPECT_TRUE(second.resumed);
        EXPECT_EQ(scene.Snapshot(), before);
        // Ends the loop with a failure if the undo never gets through, where it would otherwise
        // run for ever.
        ASSERT_LT(at, 200u);
    }
}

// Keeps a replaced file by a hard link, as the library does on one volume; its link back is a
// change the kill switch may refuse, as a kill would.
class KillableLinker final : public safety::IFileLinker {
  public:
    KillableLinker(test::FileWorld& world, test::KillSwitch& kill) : world_(world), kill_(kill) {}

    // Does not ask the switch: it only adds a name in the backup folder and leaves the user's file
    // as it was. The error code form of the call makes a failed link a false result and not an
    // exception.
    bool Link(std::u16string_view path, const OwnPath& copy) override {
        std::error_code code;
        std::filesystem::create_hard_link(std::filesystem::path(world_.OwnPathOf(path)),
                                          std::filesystem::path(copy), code);
        return !code;
    }
    bool LinkBack(const OwnPath& copy, std::u16string_view path) override {
        std::error_code code;
        if (kill_.Lets()) {
            std::filesystem::create_hard_link(std::filesystem::path(copy),
                                              std::filesystem::path(world_.OwnPathOf(path)), code);
        }
        return !code;
    }

  private:
    test::FileWorld& world_;
    test::KillSwitch& kill_;
};

// The fast path takes a replaced file's name away (its bytes kept by a link) before the copy
// writes the new one: a run killed anywhere in between leaves files absent that undo gives back.
TEST(BackupUndoTest, ARunKilledBetweenTheFastPathsUnlinkAndItsCopyIsUndone) {
    for (std::uint64_t at = 0;; ++at) {
        SCOPED_TRACE("killed after " + std::to_string(at) + " changes of the files");
        Scene scene;
        // Compared without regard to case, because an unlinked file may return under the spelling
        // its copy was kept by.
        const std::string before = scene.FoldedSnapshot();
        test::KillSwitch kill;
        kill.At(at);
        KillableFiles files(scene.world_->Files(), kill);
        KillableLinker linker(*scene.world_, kill);
        // The switch covers the files and the linker but not the registry, so the keys are changed
        // in full each time and the stopping point moves only through the copy.
        scene.Migrate(/*finish=*/false, &files, &linker);
        if (!scene.BackupThere()) {
            continue;  // killed before its first entry
        }
        // Uses the world's own files, without the switch: what is tested is an undo after a killed
        // run, not an undo that is killed itself.
        const UndoOutcome undone = scene.Undo();
        ASSERT_EQ(undone.status, Status::kUndone)
            << undone.error << (undone.lines.empty() ? "" : undone.lines[0]);
        EXPECT_EQ(scene.FoldedSnapshot(), before);
        EXPECT_FALSE(scene.BackupThere());
        // No more changes were asked for than the switch allowed, so none was refused. Higher
        // numbers would only repeat this run.
        if (kill.Events() <= at) {
            break;  // the copy went through whole
        }
        ASSERT_LT(at, 50u);
    }
}

TEST(BackupUndoTest, TheLinuxCommandsBackupIsUndoneOverTheLiveRegistryAndTheFiles) {
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "a run that ended" : "a run stopped before its save");
        Scene scene;
        const std::string before = scene.Snapshot();
        // Read before the run overwrites the file, to have the old time in the file layer's full
        // precision for the check at the end.
        const std::optional<FileStatus> kept =
            scene.world_->Files().StatusOf(scene.new_ + u"\\acad.pgp");
        ASSERT_TRUE(kept);
        scene.MigrateAsTheLinuxCommand(saved);
        ASSERT_NE(scene.Snapshot(), before);
        const LibraryBackupContents backup = scene.Backup();
        ASSERT_EQ(backup.state, saved ? BackupState::kComplete : BackupState::kStopped)
            << backup.problem;
        EXPECT_EQ(backup.files.size(), 4u);
        // The saved keys are Migrate, Menus and Settings. A run stopped before its save has told
        // of none, and its undo must leave the registry alone.
        EXPECT_EQ(backup.savedKeys.size(), saved ? 3u : 0u);

        const UndoOutcome undone = scene.Undo();
        ASSERT_EQ(undone.status, Status::kUndone)
            << undone.error << (undone.lines.empty() ? "" : undone.lines[0]);
        EXPECT_EQ(undone.keys, saved ? 3u : 0u);
        EXPECT_EQ(undone.putBack, 2u);
        EXPECT_EQ(undone.removed, 2u);
        EXPECT_EQ(scene.Snapshot(), before);
        // Its time as the command stamped it, to the step Windows keeps.
        const std::optional<FileStatus> back =
            scene.world_->Files().StatusOf(scene.new_ + u"\\acad.pgp");
        ASSERT_TRUE(back);
        // The kept stamp is the old time plus 37 ns. Dividing by 100 drops what is below one step,
        // so a file layer that gives back the 37 and one that rounds it down to 00 both pass.
        EXPECT_EQ(back->modified / 100, (kept->modified + 37) / 100);
        EXPECT_FALSE(scene.world_->ReadFile(scene.new_ + u"\\Support\\deep.lsp"));
        EXPECT_FALSE(scene.BackupThere());
    }
}

TEST(BackupUndoTest, TheLinuxCommandsBackupIsRefusedWhereItCannotGiveEverythingBack) {
    // Unlike the cases for the library's own backup, these carry a status too, since a damaged
    // copy is refused for another reason than a later change.
    struct Case {
        const char* what;
        std::function<void(Scene&)> change;
        Status status;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"a replaced file written since",
         [](Scene& s) { s.world_->WriteFile(s.new_ + u"\\acad.pgp", "mine now"); },
         Status::kChangedSince, "acad.pgp"},
        {"a key its save wrote changed since",
         [](Scene& s) {
             test::RunKey settings(*s.registry_);
             settings.Open(CurrentUserHive(), kSettings);
             settings.SetString(u"Keep", u"mine");
         },
         Status::kChangedSince,
         "the registry key HKEY_CURRENT_USER\\Software\\Maker\\R2\\Settings"},
        {"a key its save removed made again since",
         [](Scene& s) {
             // Puts the value Stale, which the save had deleted, back into a key that still
             // exists. The digest covers the whole key, so one value too many is enough to refuse
             // the undo.
             test::RunKey profile(*s.registry_);
             profile.Open(CurrentUserHive(), kMigrate);
             profile.SetString(u"Stale", u"mine");
         },
         Status::kChangedSince, "Profiles\\Migrate"},
        {"a copy not as kept",
         [](Scene& s) {
             // This is the copy of acad.pgp. "old aliases" and "not as kept" are both 11 bytes
             // long, so a check of the size alone would let it pass.
             s.world_->WriteFile(s.backups_ + u"\\" + Utf8ToUtf16(s.id_) + u"\\files\\0001",
                                 "not as kept");
         },
         Status::kDamaged, "files\\0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.MigrateAsTheLinuxCommand();
        c.change(scene);
        const std::string changed = scene.Snapshot();
        const UndoOutcome refused = scene.Undo();
        ASSERT_EQ(refused.status, c.status);
        ASSERT_EQ(refused.lines.size(), 1u);
        EXPECT_NE(refused.lines[0].find(c.named), std::string::npos) << refused.lines[0];
        EXPECT_EQ(scene.Snapshot(), changed);
        EXPECT_TRUE(scene.BackupThere());
    }
}

// Own files that cannot write anything beside a file: undo's journal cannot be written.
class NoJournalOwnFiles final : public test::ForwardingOwnFiles {
  public:
    using ForwardingOwnFiles::ForwardingOwnFiles;

    // Fails by its result, with no file and a text, and does not throw. The test looks for this
    // text in the undo's error, so the cause must be handed on to the user. Other calls are left
    // to the forwarding base.
    OwnResult<std::unique_ptr<IOwnFile>> CreateUniqueBeside(const OwnPath&, OwnReaders) override {
        return {nullptr, "the disk is full"};
    }
};

TEST(BackupUndoTest, AJournalThatCannotBeWrittenChangesNothing) {
    Scene scene;
    scene.Migrate();
    const std::string migrated = scene.Snapshot();
    NoJournalOwnFiles own(*scene.own_);
    // Read through the scene's own files, so that the failure can only come from the undo.
    const LibraryBackupContents backup = scene.Backup();
    const UndoOutcome refused =
        safety::UndoLibraryBackup({own, scene.world_->Files(), *scene.registry_,
                                   scene.backups_ + u"\\" + Utf8ToUtf16(scene.id_)},
                                  backup);
    // Failed, not stopped part way: the journal comes before the first change, so without it there
    // is nothing for a later undo to finish.
    EXPECT_EQ(refused.status, Status::kFailed);
    EXPECT_NE(refused.error.find("the disk is full"), std::string::npos) << refused.error;
    EXPECT_EQ(scene.Snapshot(), migrated);
    EXPECT_TRUE(scene.BackupThere());
}

// The file layer's calls an undo makes, in the world's own file system.
TEST(BackupUndoTest, TheFileLayerRemovesAndDatesOnlyWhatItIsAskedTo) {
    const std::unique_ptr<test::FileWorld> world = test::CreateFileWorldUnderTest();
    IFileSystem& files = world->Files();
    const std::u16string full = world->Root() + u"\\Full";
    const std::u16string empty = world->Root() + u"\\Empty";
    world->WriteFile(full + u"\\a.txt", "a");
    world->MakeDirectory(empty);

    // An undo counts on these refusals: a folder in a file's place, a folder that still holds
    // something and a missing file must each give false and leave the rest alone.
    EXPECT_FALSE(files.RemoveFile(full)) << "a directory is no file";
    EXPECT_FALSE(files.RemoveEmptyDirectory(full));
    EXPECT_FALSE(files.RemoveFile(full + u"\\missing.txt"));
    // The time ends in 00, a whole number of 100 ns steps, so it comes back exactly even where
    // times are kept only to that step.
    EXPECT_TRUE(files.SetModifiedTime(full + u"\\a.txt", 1234567890123456700));
    const std::optional<FileStatus> dated = files.StatusOf(full + u"\\a.txt");
    ASSERT_TRUE(dated);
    EXPECT_EQ(dated->modified, 1234567890123456700);
    EXPECT_TRUE(files.RemoveFile(full + u"\\a.txt"));
    EXPECT_FALSE(files.PathExists(full + u"\\a.txt"));
    // The same call was refused above while a.txt was still there; only the file's removal has
    // made the difference.
    EXPECT_TRUE(files.RemoveEmptyDirectory(full));
    EXPECT_TRUE(files.RemoveEmptyDirectory(empty));
    EXPECT_FALSE(files.PathExists(empty));
}

// A backup folder written by hand: its manifest's lines, and the completion record or none.
class HandWrittenBackup : public ::testing::Test {
  protected:
    // The folder is made once for each test, and Read then rewrites the files in it, so one test
    // can go through many manifests. Its name must be the id that the headers give.
    HandWrittenBackup() : world_(test::CreateFileWorldUnderTest()), own_(MakeOwnFiles()) {
        root_ = world_->Root() + u"\\Backups";
        world_->MakeDirectory(root_ + u"\\20261225-231500");
    }
    LibraryBackupContents Read(const std::string& manifest, bool complete) {
        const std::u16string folder = root_ + u"\\20261225-231500";
        world_->WriteFile(folder + u"\\manifest.jsonl", manifest);
        // Takes away the record of an earlier case, which would otherwise stand beside this
        // manifest. The result is ignored, as there may be none.
        world_->Files().RemoveFile(folder + u"\\complete.json");
        if (complete) {
            // The record is worked out from the very text just written, so it always matches. A
            // case that is meant to be damaged is therefore damaged by its lines and not by the
            // record.
            world_->WriteFile(folder + u"\\complete.json",
                              safety::ManifestLine({{"manifestSize", manifest.size()},
                                                    {"manifestDigest", DigestText(manifest)}}));
        }
        return safety::ReadLibraryBackup(*own_, world_->OwnPathOf(root_), "20261225-231500");
    }
    static std::string DigestText(const std::string& bytes);

    std::unique_ptr<test::FileWorld> world_;
    std::unique_ptr<IOwnFiles> own_;
    std::u16string root_;
};

std::string HandWrittenBackup::DigestText(const std::string& bytes) {
    return safety::DigestOfBytes(bytes);
}

// The header of the library's own backups. Format 4 must name its registry, as a case below leaves
// that out and expects damage.
constexpr char kHeader[] =
    R"({"format":4,"id":"20261225-231500","created":"2026-12-25 23:15:00","sequence":1,"bitness":64,"registry":"live"})"
    "\n";

// The Linux command's header, format 3, which has no registry field. The format decides which
// entries the rest of the manifest may hold.
constexpr char kCommandHeader[] =
    R"({"format":3,"id":"20261225-231500","created":"2026-12-25 23:15:00","sequence":1,"bitness":64})"
    "\n";

TEST_F(HandWrittenBackup, StatesAsTheManifestAndItsRecordTellThem) {
    const std::string added = R"({"added":"C:\\New\\a.txt","from":"C:\\Old\\a.txt"})"
                              "\n";
    const std::string end = R"({"end":true})"
                            "\n";
    struct Case {
        const char* what;
        std::string manifest;
        bool complete;
        BackupState state;
    };
    // An end line is not enough for a complete backup: without the record beside it the run counts
    // as stopped. With no entry after the header there is nothing to undo, so a whole header, a
    // cut one and an empty file all count as empty. Formats 2 and 5 are told by their number
    // alone, though their headers lack other fields.
    const std::vector<Case> cases = {
        {"complete", kHeader + added + end, true, BackupState::kComplete},
        {"stopped", kHeader + added, false, BackupState::kStopped},
        {"stopped after its end, before its record", kHeader + added + end, false,
         BackupState::kStopped},
        {"a header alone", kHeader, false, BackupState::kEmpty},
        {"a header cut short", std::string(kHeader).substr(0, 20), false, BackupState::kEmpty},
        {"nothing", "", false, BackupState::kEmpty},
        {"the Linux command's, complete", kCommandHeader + added + end, true,
         BackupState::kComplete},
        {"the Linux command's, stopped", kCommandHeader + added, false, BackupState::kStopped},
        {"the Linux command's format before it",
         R"({"format":2,"id":"20261225-231500","created":"x"})"
         "\n",
         false, BackupState::kOlderFormat},
        {"a later format",
         R"({"format":5})"
         "\n",
         true, BackupState::kNewerFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.manifest, c.complete).state, c.state);
    }
    // The last line breaks off inside its path and has no line break. A run killed while writing
    // leaves just that, so it is no damage: the one whole entry before it counts and the torn one
    // is dropped.
    const LibraryBackupContents torn = Read(kHeader + added + R"({"added":"C:\\New)", false);
    EXPECT_EQ(torn.state, BackupState::kStopped);
    EXPECT_TRUE(torn.tornTail);
    EXPECT_EQ(torn.files.size(), 1u);
}

TEST_F(HandWrittenBackup, ADamagedManifestIsToldSoAndNeverThrows) {
    const std::string header = kHeader;
    const std::string end = R"({"end":true})"
                            "\n";
    struct Case {
        const char* what;
        std::string manifest;
        bool complete;
    };
    // Most cases put one bad entry between a good header and a good end, with a matching record,
    // so that nothing else can be the reason. The last one is a torn line again, but with a
    // record: a manifest that was declared complete cannot have been cut short by a kill.
    const std::vector<Case> cases = {
        {"a line that is not JSON", header + "{\"added\":\n" + end, true},
        {"an entry of no known kind",
         header +
             R"({"moved":"C:\\a"})"
             "\n" +
             end,
         true},
        {"an array for an entry", header + "[1,2]\n" + end, true},
        {"a file without its source",
         header +
             R"({"added":"C:\\a"})"
             "\n" +
             end,
         true},
        {"a copy outside its folder",
         header +
             R"({"replaced":"C:\\a","from":"C:\\b","copy":"files\\0001\\..\\..\\x","copyStamp":"size=1"})"
             "\n" +
             end,
         true},
        {"a copy without its stamp",
         header +
             R"({"replaced":"C:\\a","from":"C:\\b","copy":"files\\0001\\a"})"
             "\n" +
             end,
         true},
        {"a copy told of no file foreseen",
         header +
             R"({"copied":"C:\\a"})"
             "\n" +
             end,
         true},
        {"a key entry not of its form",
         header +
             R"({"key":"Software","hive":"HKCR","before":null})"
             "\n" +
             end,
         true},
        {"a key's end for no key",
         header +
             R"({"keyAfter":"S","hive":"HKCU","existsAfter":false,"after":"none"})"
             "\n" +
             end,
         true},
        {"an entry after the end",
         header + end +
             R"({"directory":"C:\\a"})"
             "\n",
         false},
        {"a header of another id",
         R"({"format":4,"id":"20261225-231501","created":"x","sequence":1,"bitness":64,"registry":"live"})"
         "\n" +
             end,
         true},
        {"a header of no registry",
         R"({"format":4,"id":"20261225-231500","created":"x","sequence":1,"bitness":64})"
         "\n" +
             end,
         true},
        {"a number for a path",
         header +
             R"({"directory":7})"
             "\n" +
             end,
         true},
        {"a completion record before the end",
         header + R"({"directory":"C:\\a"})"
                  "\n",
         true},
        {"a last line cut short with a record", header + R"({"directory":"C:)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LibraryBackupContents backup = Read(c.manifest, c.complete);
        EXPECT_EQ(backup.state, BackupState::kDamaged);
        EXPECT_FALSE(backup.problem.empty());
        // A caller that overlooks the state must find no files to work on.
        EXPECT_TRUE(backup.files.empty());
    }
    // A record that does not match the manifest it stands beside.
    const std::string manifest = header + end;
    // Read writes a matching pair; then the manifest alone is replaced by one that is a byte
    // longer. The reader is called directly afterwards, because another Read would write a new
    // record that fits.
    Read(manifest, true);
    world_->WriteFile(root_ + u"\\20261225-231500\\manifest.jsonl", header + "\n" + end);
    EXPECT_EQ(safety::ReadLibraryBackup(*own_, world_->OwnPathOf(root_), "20261225-231500").state,
              BackupState::kDamaged);
}

TEST_F(HandWrittenBackup, TheLinuxCommandsManifestIsReadAsItWroteIt) {
    // The same file is named in three spellings, C:\New\a.txt, C:\NEW\A.TXT and c:\new\A.txt, and
    // all must meet in one entry. The unplanned.txt line must be accepted without adding a file.
    // There is no end line and no record, so the backup reads as stopped.
    const std::string manifest =
        std::string(kCommandHeader) +
        R"({"replaced":"C:\\New\\a.txt","from":"C:\\Old\\a.txt","copy":"files/0001","copyStamp":"3:1500000000123456789:a4a4a4a4a4a4a4a4a4a4a4a4a4a4a4a4"})"
        "\n"
        R"({"copied":"C:\\NEW\\A.TXT","stamp":"4:1700000000000000063:a4a4a4a4a4a4a4a4a4a4a4a4a4a4a4a4"})"
        "\n"
        R"({"written":"C:\\New\\unplanned.txt"})"
        "\n"
        R"({"undone":"c:\\new\\A.txt"})"
        "\n"
        R"({"key":"Software\\A","hive":"HKCU","before":null,"existsAfter":true,"after":"d1"})"
        "\n"
        R"({"registry":[{"name":"user.reg","copy":"files/0002","copyStamp":"1:1:a4a4a4a4a4a4a4a4a4a4a4a4a4a4a4a4"}]})"
        "\n"
        R"({"key":"Software\\B","hive":"HKLM","before":[],"existsAfter":false,"after":"none"})"
        "\n";
    const LibraryBackupContents backup = Read(manifest, false);
    ASSERT_EQ(backup.state, BackupState::kStopped) << backup.problem;
    EXPECT_EQ(backup.bitness, 64);
    ASSERT_EQ(backup.files.size(), 1u);
    const safety::KeptFile& file = backup.files[0];
    EXPECT_EQ(file.path, u"C:\\New\\a.txt");
    // The manifest has files/0001 with a slash; the reader gives it back with a backslash, in the
    // form the library's own entries use.
    EXPECT_EQ(safety::CopyText(file), "files\\0001");
    EXPECT_FALSE(file.copyUnderItsName);
    ASSERT_TRUE(file.copyStamp && file.after);
    // The middle field of the stamp, kept to the last nanosecond and not rounded to a step of 100.
    EXPECT_EQ(file.copyStamp->modified, 1500000000123456789);
    EXPECT_TRUE(file.copied);
    // Set by the undone line: a run that failed may have put some files back by itself before the
    // undo comes to them.
    EXPECT_TRUE(file.undone) << "put back by the run that failed";
    // Only the keys before the registry's files were kept: the save came after those alone.
    ASSERT_EQ(backup.savedKeys.size(), 1u);
    EXPECT_EQ(backup.savedKeys[0].path, u"Software\\A");
    // A null for before means that the key did not exist, so an undo has to remove it.
    EXPECT_FALSE(backup.savedKeys[0].before.exists);
    EXPECT_EQ(backup.savedKeys[0].digestAfter, "d1");
}

// A symbolic link the Linux command replaced is kept as its target alone: only it can make the
// link again, and an undo here refuses before it changes anything.
TEST_F(HandWrittenBackup, ALinkTheLinuxCommandKeptIsLeftToIt) {
    const LibraryBackupContents backup =
        Read(std::string(kCommandHeader) +
                 R"({"replaced":"C:\\New\\a.txt","from":"C:\\Old\\a.txt","link":"../b.txt"})"
                 "\n"
                 R"({"copied":"C:\\New\\a.txt"})"
                 "\n"
                 R"({"end":true})"
                 "\n",
             true);
    ASSERT_EQ(backup.state, BackupState::kComplete) << backup.problem;
    // The entry has no copy, so there is none to be found damaged. The refusal below must
    // therefore come from the undo itself.
    EXPECT_TRUE(safety::CheckKeptCopies(*own_, backup).empty());
    const std::unique_ptr<IRegistry> registry = test::CreateRegistryUnderTest();
    const UndoOutcome refused = safety::UndoLibraryBackup(
        {*own_, world_->Files(), *registry, root_ + u"\\20261225-231500"}, backup);
    // The backup is sound and complete, so the status is neither damaged nor changed since. The
    // error names the file, so that the user learns which one stands in the way.
    EXPECT_EQ(refused.status, Status::kFailed);
    EXPECT_NE(refused.error.find("C:\\New\\a.txt"), std::string::npos) << refused.error;
}

TEST_F(HandWrittenBackup, ADamagedManifestOfTheLinuxCommandIsToldSo) {
    const std::string header = kCommandHeader;
    const std::string end = R"({"end":true})"
                            "\n";
    // Each text is one bad line, or a good one followed by a bad one; the loop adds the header and
    // the end. The last case is an entry that belongs to format 4 and has no place under a format
    // 3 header.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a header without its sequence",
         R"({"format":3,"id":"20261225-231500","created":"x","bitness":64})"
         "\n"},
        {"a header of another view",
         R"({"format":3,"id":"20261225-231500","created":"x","sequence":1,"bitness":16})"
         "\n"},
        {"a header of another id",
         R"({"format":3,"id":"20261225-231501","created":"x","sequence":1,"bitness":64})"
         "\n"},
        {"a replaced file without its copy", R"({"replaced":"C:\\a","from":"C:\\b"})"
                                             "\n"},
        {"a copy outside its folder",
         R"({"replaced":"C:\\a","from":"C:\\b","copy":"files/../../x","copyStamp":"1:1:a4a4a4a4a4a4a4a4a4a4a4a4a4a4a4a4"})"
         "\n"},
        {"a copy's stamp without its digest",
         R"({"replaced":"C:\\a","from":"C:\\b","copy":"files/0001","copyStamp":"1:1:"})"
         "\n"},
        {"a number for a source", R"({"added":"C:\\a","from":7})"
                                  "\n"},
        {"a copy told of no file foreseen", R"({"copied":"C:\\a"})"
                                            "\n"},
        {"a stamp not of its form", R"({"added":"C:\\a","from":"C:\\b"})"
                                    "\n"
                                    R"({"copied":"C:\\a","stamp":"soon"})"
                                    "\n"},
        {"a key of no hive",
         R"({"key":"S","hive":"HKCR","before":null,"existsAfter":true,"after":"d"})"
         "\n"},
        {"a key's before not of its form",
         R"({"key":"S","hive":"HKCU","before":"all","existsAfter":true,"after":"d"})"
         "\n"},
        {"a key's value not of its form",
         R"({"key":"S","hive":"HKCU","before":[{"name":1}],"existsAfter":true,"after":"d"})"
         "\n"},
        {"registry files not a list", R"({"registry":{"name":"user.reg"}})"
                                      "\n"},
        {"a save before the registry was kept", R"({"saved":[]})"
                                                "\n"},
        {"an end with a number for its release", R"({"end":true,"release":2010})"
                                                 "\n"},
        {"the library's key entry",
         R"({"keyAfter":"S","hive":"HKCU","existsAfter":false,"after":"none"})"
         "\n"},
    };
    for (const auto& [what, lines] : cases) {
        SCOPED_TRACE(what);
        // Searching backwards from position 0 can only match at the very start, so this tells
        // whether the case brings its own header. Such a case gets no second one in front, which
        // would hide the fault it is about.
        const bool header_given = lines.rfind(R"({"format")", 0) == 0;
        const LibraryBackupContents backup = Read((header_given ? "" : header) + lines + end, true);
        EXPECT_EQ(backup.state, BackupState::kDamaged);
        EXPECT_FALSE(backup.problem.empty());
        EXPECT_TRUE(backup.files.empty());
        // Keys are held back as well as files, so nothing of a damaged manifest can reach the
        // registry.
        EXPECT_TRUE(backup.savedKeys.empty());
    }
}

}  // namespace
}  // namespace yx
