// The floor of a registry migration's input and output: every registry file read once, and
// one file of the saved registry file's size written the way a registry file is saved (beside
// the target, fsync, renamed over it, the directory fsynced). Nothing is parsed. A TARGET of
// "-" writes nothing: the floor of a run that only reads (a rehearsal).
//   yx_read_write_floor TARGET BYTES FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads a whole file into memory, as a loader must before it can parse.
bool ReadWhole(const char* path, std::vector<char>& into) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (ok) {
        into.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (ok && done < into.size()) {
            const ssize_t got = read(fd, into.data() + done, into.size() - done);
            ok = got > 0;
            done += ok ? static_cast<std::size_t>(got) : 0;
        }
    }
    close(fd);
    return ok;
}

bool WriteSaved(const std::string& target, std::size_t bytes) {
    const std::string beside = target + ".floor";
    const int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const std::vector<char> block(1 << 20, 'x');
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes;) {
        const ssize_t put = write(fd, block.data(), std::min(block.size(), bytes - done));
        ok = put > 0;
        done += ok ? static_cast<std::size_t>(put) : 0;
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(beside.c_str(), target.c_str()) == 0;
    const std::size_t slash = target.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash);
    const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TARGET BYTES FILE...\n", argv[0]);
        return 2;
    }
    for (int n = 3; n < argc; ++n) {
        std::vector<char> content;
        if (!ReadWhole(argv[n], content)) {
            std::fprintf(stderr, "cannot read %s\n", argv[n]);
            return 1;
        }
    }
    if (std::string(argv[1]) == "-") {
        return 0;
    }
    if (!WriteSaved(argv[1], std::strtoull(argv[2], nullptr, 10))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
