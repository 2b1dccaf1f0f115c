#include "dll/library_backup.h"

#include "platform/win32/known_folders.h"
#include "platform/win32/windows_api.h"
#include "safety/library_backup.h"
#include "safety/own_path.h"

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

constexpr int kBitness = sizeof(void*) * 8;

}  // namespace

LibraryBackup::LibraryBackup(IRegistry& registry, IFileSystem& files)
    : m_registry(registry),
      m_root(BackupRoot()),
      m_keep(safety::KeptBackups(registry)),
      m_writer(m_own, m_root.value_or(OwnPath()), Now, kBitness),
      m_files(files, m_writer),
      m_sink(*this) {}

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

void LibraryBackup::OnItemStarted(std::uint32_t) {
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
    if (m_writer.Begun() && m_writer.Finish() && m_root) {
        safety::RemoveOldBackups(m_own, *m_root, m_keep);
    }
}

}  // namespace yx
