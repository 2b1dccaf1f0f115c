#include "host/yxmigrate/preview/rehearsal_file_system.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/case_fold.h"
#include "platform/posix/posix_file_system_lookup.h"

namespace yx::cli {
namespace {

// What the copy gives for a folder it refuses to write into.
constexpr int kErrorAccessDenied = 5;

std::u16string_view ParentOf(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash);
}

std::u16string_view NameOf(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::uint64_t> RehearsalFileSystem::RealSize(std::u16string_view path) const {
    auto host = m_real.HostPathOf(path);
    struct stat st {};
    if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> RehearsalFileSystem::SizeOf(std::u16string_view path) {
    auto it = m_fileIndex.find(safety::FoldedPath(path));
    if (it != m_fileIndex.end()) {
        return m_files[it->second].sizeAfter;
    }
    return RealSize(path);
}

bool RehearsalFileSystem::PathExists(std::u16string_view path) {
    const std::u16string folded = safety::FoldedPath(path);
    return m_directories.count(folded) != 0 || m_fileIndex.count(folded) != 0 ||
           m_real.PathExists(path);
}

bool RehearsalFileSystem::CreateDirectory(std::u16string_view path) {
    m_refusal.clear();
    while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) {
        path.remove_suffix(1);
    }
    const std::u16string_view parent = ParentOf(path);
    if (parent.empty() || PathExists(path) || !PathExists(parent)) {
        return false;
    }
    if (std::optional<std::string> why = m_real.WriteRefusal(path)) {
        m_refusal = std::move(*why);
        return false;
    }
    m_directories.insert(safety::FoldedPath(path));
    m_directoryOrder.emplace_back(path);
    return true;
}

int RehearsalFileSystem::ShellCopy(const ShellCopyRequest& request) {
    m_refusal.clear();
    safety::CopyPlan plan = safety::PlanShellCopy(*this, request);
    // As the copy itself: a missing source, or a pattern in a missing directory, is an error.
    const bool pattern = !request.literalName &&
                         NameOf(request.from).find_first_of(u"*?") != std::u16string_view::npos;
    if (plan.files.empty() && plan.directories.empty() &&
        !PathExists(pattern ? ParentOf(request.from) : std::u16string_view(request.from))) {
        return shell::kErrorSourceMissing;
    }
    // As the copy itself: nothing goes into a folder the file system refuses, the rest goes;
    // the destination is what it names first.
    if (!plan.files.empty() || !plan.directories.empty()) {
        m_refusal = m_real.WriteRefusal(request.to).value_or("");
    }
    safety::DropRefused(plan, [&](std::u16string_view folder) {
        std::optional<std::string> why = m_real.WriteRefusal(folder);
        if (why && m_refusal.empty()) {
            m_refusal = std::move(*why);
        }
        return why.has_value();
    });
    for (const std::u16string& directory : plan.directories) {
        if (m_directories.insert(safety::FoldedPath(directory)).second) {
            m_directoryOrder.push_back(directory);
        }
    }
    for (const safety::PlannedFile& file : plan.files) {
        const std::u16string key = safety::FoldedPath(file.destination);
        auto it = m_fileIndex.find(key);
        if (it == m_fileIndex.end()) {
            m_fileIndex.emplace(key, m_files.size());
            m_files.push_back(
                {file.destination, file.source, RealSize(file.destination), SizeOf(file.source)});
        } else {
            m_files[it->second].source = file.source;
            m_files[it->second].sizeAfter = SizeOf(file.source);
        }
        if (request.onFileCopied) {
            request.onFileCopied(file.source, file.destination);
        }
    }
    return m_refusal.empty() ? shell::kOk : kErrorAccessDenied;
}

std::vector<FileEntry> RehearsalFileSystem::FindFiles(std::u16string_view searchPath) {
    std::vector<FileEntry> found = m_real.FindFiles(searchPath);
    const std::u16string directory = safety::FoldedPath(ParentOf(searchPath));
    const std::u16string_view pattern = NameOf(searchPath);
    auto add = [&](std::u16string_view path, bool isDirectory) {
        if (safety::FoldedPath(ParentOf(path)) != directory) {
            return;
        }
        const std::u16string_view name = NameOf(path);
        if (!posix::MatchesPattern(name, pattern)) {
            return;
        }
        const bool known = std::any_of(found.begin(), found.end(), [&](const FileEntry& entry) {
            return EqualsIgnoreCase(entry.name, name);
        });
        if (!known) {
            found.push_back({std::u16string(name), isDirectory});
        }
    };
    for (const std::u16string& made : m_directoryOrder) {
        add(made, true);
    }
    for (const RehearsedFile& file : m_files) {
        add(file.destination, false);
    }
    return found;
}

std::optional<std::vector<std::uint8_t>> RehearsalFileSystem::ReadFileBytes(
    std::u16string_view path) {
    auto it = m_fileIndex.find(safety::FoldedPath(path));
    if (it != m_fileIndex.end()) {
        return ReadFileBytes(m_files[it->second].source);
    }
    return m_real.ReadFileBytes(path);
}

std::vector<RehearsedFile> RehearsalFileSystem::Files() const { return m_files; }

}  // namespace yx::cli
