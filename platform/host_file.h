#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace yx {

// A file of the host opened by its path (UTF-8; on Windows a Windows path, long paths with
// their "\\?\" prefix), for the bundle's archives: a support file read as a bundle is written,
// the bundle's own temporary written in place, a bundle read piece by piece. The last link of a
// path is not followed unless asked. Closed when destroyed.
class HostFile {
  public:
    enum class From { kStart, kCurrent, kEnd };
    enum class LastLink { kRefuse, kFollow };

    HostFile() = default;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
    ~HostFile() { Close(); }

    bool OpenForReading(const std::string& path, LastLink link = LastLink::kRefuse);
    // An existing file, to be written over.
    bool OpenForWriting(const std::string& path);
    bool IsOpen() const;
    // The bytes read, 0 at the end, or -1.
    std::int64_t Read(void* data, std::size_t length);
    bool WriteAll(const void* data, std::size_t length);
    // The position from the start after the move, or -1.
    std::int64_t Seek(std::int64_t offset, From from);
    // Empties the file, the position at its start.
    bool Truncate();
    // Makes what was written durable.
    bool Sync();
    // False when the last of it could not be written.
    bool Close();
    // The open file's size when it is a regular file (no directory, device or link).
    std::optional<std::uint64_t> RegularFileSize() const;
    // The open file handed to a C stream of its own, for a library that reads through one;
    // nothing, the file still held, when it cannot be.
    std::FILE* ReleaseToStream();

    // The size of the file at path itself, nothing when it is missing or cannot be told.
    static std::optional<std::uint64_t> SizeOf(const std::string& path);
    // The system's words for the last failure of this thread, and its error number for libzip
    // (0 where the system's numbers are not errno's).
    static std::string LastError();
    static int LastErrno();

  private:
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace yx
