#include "dll/library_backup.h"

#include "platform/win32/known_folders.h"
#include "platform/win32/windows_api.h"
#include "res/text_ids.h"
#include "safety/library_backup.h"
#include "safety/own_path.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx {
namespace {

safety::LocalTime Now() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// The library's own folders below the user's local application data.
std::optional<OwnPath> BackupRoot() {
    const std::optional<std::u16string> local = LocalAppDataFolder();
    if (!local) {
        return std::nullopt;
    }
    return *local + u"\\YxMiglib\\Backups";
}

}  // namespace

LibraryBackup::LibraryBackup(IRegistry& registry, IFileSystem& files, IModuleServices& modules,
                             int bitness)
    : m_registry(registry),
      m_modules(modules),
      m_linker(m_own),
      m_root(BackupRoot()),
      m_keep(safety::KeptBackups(registry)),
      m_writer(m_own, m_root.value_or(OwnPath()), Now, bitness),
      m_files(files, m_writer),
      m_sink(*this),
      m_ahead(registry, m_sink) {
    m_writer.SetLinker(&m_linker);
}

bool LibraryBackup::Linker::Link(std::u16string_view path, const OwnPath& copy) {
    return m_own.Link(OwnPath(path), copy).ok();
}

bool LibraryBackup::Linker::LinkBack(const OwnPath& copy, std::u16string_view path) {
    return m_own.Link(copy, OwnPath(path)).ok();
}

bool LibraryBackup::GatedSink::Append(std::string_view line) {
    return !m_backup.m_armed || m_backup.m_writer.Append(line);
}

bool LibraryBackup::GatedSink::Commit() { return !m_backup.m_armed || m_backup.m_writer.Commit(); }

void LibraryBackup::Note(const std::string& why) {
    if (!m_root) {
        return;
    }
    // In the backups' folder; beside it when that is what could not be made.
    const safety::LocalTime now = Now();
    const std::string line = now.CreatedText() + " no backup of this migration: " + why + "\n";
    const OwnPath notes = safety::OwnChild(*m_root, safety::OwnName(safety::kNotesName));
    if (!safety::AppendNote(m_own, notes, line).ok()) {
        const std::size_t slash = m_root->rfind(u'\\');
        safety::AppendNote(
            m_own, safety::OwnChild(m_root->substr(0, slash), safety::OwnName(safety::kNotesName)),
            line);
    }
}

// The profile the migration deletes and makes again, in one commit: kept key by key, its
// ten thousand keys would cost a flush each. The Profiles key above it (the current profile,
// the marker) is kept at its first change, as any key.
void LibraryBackup::CoverProfile() {
    // The running release as the start-up decision names it: its catalogue's, with the
    // language of the resource module in force.
    CMigrateSession session(m_registry, m_files, m_modules);
    if (!session.LoadCatalogue(HostDirectory(m_modules) + u"\\Migrate.xml")) {
        return;
    }
    session.m_strCurRelease += u" " + m_modules.LoadText(text::kLanguageTag).value_or(u"");
    const std::u16string profiles = ProfilesKeyPath(session.m_strCurRelease);
    if (!profiles.empty()) {
        m_ahead.CoverSubtree(CurrentUserHive(), profiles + u"\\Migrate");
    }
}

void LibraryBackup::Begin() {
    if (m_started) {
        return;
    }
    m_started = true;
    if (m_keep == 0) {
        return;  // the policy keeps none: the migration runs as without a backup
    }
    if (!m_root) {
        return;
    }
    // Its two parents first, each made when missing; what cannot be made shows in Begin.
    const std::size_t slash = m_root->rfind(u'\\');
    m_own.MakeDirectory(m_root->substr(0, slash));
    m_own.MakeDirectory(*m_root);
    if (!m_writer.Begin()) {
        Note(m_writer.Problem());
        return;
    }
    m_files.Arm();
    m_armed = true;
    CoverProfile();
}

void LibraryBackup::Finish() {
    if (m_finished) {
        return;
    }
    m_finished = true;
    if (m_keep == 0 && m_started && m_root) {
        safety::RemoveOldBackups(m_own, *m_root, 0);
        return;
    }
    // Without the keys' ends it stays a run stopped on its way, whose undo looks at them now.
    if (m_armed && m_ahead.RecordKeysAfter() && m_writer.Finish() && m_root) {
        m_complete = true;
        safety::RemoveOldBackups(m_own, *m_root, m_keep);
    }
}

std::string LibraryBackup::Id() const { return m_complete ? m_writer.Id() : std::string(); }

std::u16string LibraryBackup::Folder() const {
    return m_complete ? m_writer.Folder() : std::u16string();
}

}  // namespace yx
