/*
 * Turns bytes held in memory into real files below the prefix and answers with their Windows
 * paths. Stage clears the previous copy's files and opens a new numbered folder, StageBeside adds
 * to that folder, and both write through Put. The host path and the Windows path of each folder
 * are kept side by side and have to name the same place.
 */
#include "host/yxmigrate/bundle/prefix_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/utf.h"

namespace yx::cli {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// A file time counts ticks of 100 nanoseconds from 1601, so 116444736000000000 is 11644473600
// seconds, which is 0 in Unix time.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing counts as a failure, or the loop would never end.
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

PrefixStaging::~PrefixStaging() {
    Unstage();
    if (!hostFolder_.empty()) {
        ::rmdir(hostFolder_.c_str());
    }
}

bool PrefixStaging::MakeFolder() {
    if (!hostFolder_.empty()) {
        return true;
    }
    for (const char16_t* windows : {u"C:\\windows\\temp", u"C:\\"}) {
        const auto host = files_.HostPathOf(windows);
        if (!host) {
            continue;
        }
        std::string pattern = *host + (host->back() == '/' ? "" : "/") + "yxmigrate-import-XXXXXX";
        // mkdtemp puts the chosen characters into pattern itself, so the name read from it below
        // is the folder that was made.
        if (::mkdtemp(pattern.data()) == nullptr) {
            continue;
        }
        hostFolder_ = pattern;
        const std::u16string base = windows;
        // "C:\" already ends in a backslash and gets no second one.
        windowsFolder_ = base + (base.back() == u'\\' ? u"" : u"\\") +
                         Utf8ToUtf16(pattern.substr(pattern.rfind('/') + 1));
        return true;
    }
    return false;
}

std::optional<std::u16string> PrefixStaging::Stage(std::u16string_view name, std::string_view bytes,
                                                   std::uint64_t fileTime) {
    Unstage();
    if (!MakeFolder()) {
        return std::nullopt;
    }
    // The count goes up even when mkdir fails and is not reset by Unstage, so a number is not used
    // twice.
    const std::string number = std::to_string(++count_);
    const std::string folder = hostFolder_ + "/" + number;
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return std::nullopt;
    }
    stagedFolder_ = folder;
    stagedWindowsFolder_ = windowsFolder_ + u"\\" + Utf8ToUtf16(number);
    return Put(name, bytes, fileTime);
}

std::optional<std::u16string> PrefixStaging::StageBeside(std::u16string_view name,
                                                         std::string_view bytes,
                                                         std::uint64_t fileTime) {
    // Without a successful Stage before it there is no folder to share.
    if (stagedFolder_.empty()) {
        return std::nullopt;
    }
    return Put(name, bytes, fileTime);
}

std::optional<std::u16string> PrefixStaging::Put(std::u16string_view name, std::string_view bytes,
                                                 std::uint64_t fileTime) {
    const std::string file = stagedFolder_ + "/" + Utf16ToUtf8(name);
    // As any new file: the mode the umask leaves, which the copy keeps.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::nullopt;
    }
    // Listed before the bytes are written, so that Unstage also removes a file left half written.
    stagedFiles_.push_back(file);
    // For example, 116444736015000000 gives 1 second, and its remaining 5000000 ticks give
    // 500000000 nanoseconds.
    const std::int64_t seconds =
        static_cast<std::int64_t>(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970;
    const struct timespec times[2] = {
        {static_cast<time_t>(seconds), static_cast<long>(fileTime % kTicksPerSecond * 100)},
        {static_cast<time_t>(seconds), static_cast<long>(fileTime % kTicksPerSecond * 100)}};
    // The times are set after the bytes, because writing would move the modification time again.
    const bool written = WriteAll(fd, bytes) && ::futimens(fd, times) == 0;
    // close comes first in the test so that the descriptor is released when the write failed too.
    if (::close(fd) != 0 || !written) {
        return std::nullopt;
    }
    return stagedWindowsFolder_ + u"\\" + std::u16string(name);
}

void PrefixStaging::Unstage() {
    for (const std::string& file : stagedFiles_) {
        ::unlink(file.c_str());
    }
    stagedFiles_.clear();
    if (!stagedFolder_.empty()) {
        ::rmdir(stagedFolder_.c_str());
        stagedFolder_.clear();
    }
}

}  // namespace yx::cli
