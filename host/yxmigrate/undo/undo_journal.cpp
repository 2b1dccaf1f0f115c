/*
 * Keeps an append-only log of JSON lines in a backup's folder. Open finds or creates the file and
 * queues a first line with the time; Plan and Done only add lines to a buffer in memory. Nothing
 * reaches the disk until Sync, so a caller must Sync its planned steps before it takes them.
 */
#include "host/yxmigrate/undo/undo_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/backup/crash_point.h"
#include "host/yxmigrate/backup/own_files.h"
#include "platform/posix/file_contents.h"
#include "safety/manifest_json.h"

namespace yx::cli {

// Uses lstat, so even a dangling symbolic link of that name counts as begun.
bool UndoJournal::Begun(const std::string& folder) {
    struct stat info {};
    return ::lstat((folder + "/" + kUndoJournalName).c_str(), &info) == 0;
}

std::optional<UndoJournal> UndoJournal::Open(const std::string& folder, bool* begun,
                                             std::string* error) {
    const posix::UniqueFd directory = OpenOwnDirectory(folder);
    if (!directory) {
        *error = "cannot use " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    posix::UniqueFd file(
        ::openat(directory.get(), kUndoJournalName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    *begun = static_cast<bool>(file);
    // Only a missing file is created. Any other failure, such as O_NOFOLLOW meeting a link, keeps
    // its errno for the message below.
    if (!file && errno == ENOENT) {
        file = CreateOwnFile(directory.get(), kUndoJournalName, 0600);
    }
    // A new file's name is durable only once its directory is synced; a journal that was already
    // there skips this.
    if (!file || (!*begun && ::fsync(directory.get()) != 0)) {
        *error = "cannot write undo's journal in " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    UndoJournal journal(std::move(file));
    journal.m_unwritten =
        safety::ManifestLine({{"undo", static_cast<long long>(std::time(nullptr))}});
    return journal;
}

void UndoJournal::Plan(const std::string& kind, const std::string& what) {
    m_unwritten += safety::ManifestLine({{"plan", kind}, {"path", what}});
}

void UndoJournal::Done(const std::string& kind, const std::string& what) {
    m_unwritten += safety::ManifestLine({{"done", kind}, {"path", what}});
}

bool UndoJournal::Sync(std::string* error) {
    const bool written =
        posix::WriteAll(m_file.get(), m_unwritten) && ::fdatasync(m_file.get()) == 0;
    // Dropped on failure too, so a later Sync does not write these lines again.
    m_unwritten.clear();
    if (!written) {
        *error = std::string("cannot write undo's journal: ") + std::strerror(errno);
        return false;
    }
    CrashPoint();
    return true;
}

}  // namespace yx::cli
