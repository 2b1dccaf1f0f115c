// Own files in the world the suite is built for: POSIX natively, Win32 under Wine. The cases
// are the same; only the helpers that set a directory up from outside differ.
#include "platform/own_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include "platform/win32/wide.h"
#include "platform/win32/win32_own_files.h"
#include "platform/win32/windows_api.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/posix_own_files.h"
// POSIX leaves the declaration of environ to the program. Helper copies the list to build its
// child's environment.
extern char** environ;
#endif

namespace yx {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

#if !defined(_WIN32)
// Where the helper process takes the lock; it lets go when "release" appears there.
constexpr char kHoldVariable[] = "YX_OWN_FILES_HOLD";
#endif

#if defined(_WIN32)
constexpr char16_t kSeparator = u'\\';
// Own and Host convert between the path type of the file interface and that of std::filesystem, so
// a case can build a path in one and inspect it through the other. Here both sides hold wide text,
// and no name passes through a narrow encoding.
OwnPath Own(const fs::path& path) { return Narrow16(path.wstring()); }
fs::path Host(const OwnPath& path) { return fs::path(Wide(path)); }
std::uint32_t ThisProcess() { return GetCurrentProcessId(); }

// The lock's name follows the directory, so that cases running side by side keep apart.
std::unique_ptr<IOwnFiles> MakeOwnFiles(const OwnPath& directory) {
    // The helper process has to arrive at the same lock name as the test. It gets root_ through
    // the environment variable, and the last component, such as yx-own-files-120-77-0, gives both
    // the same suffix.
    return std::make_unique<Win32OwnFiles>(u"Local\\YxMiglib.Test." +
                                           Own(Host(directory).filename()));
}

// Declared early because MakeLink waits with it; the definition stands below with the helpers that
// both platforms share.
bool Appears(const OwnPath& path);

bool UnderWine() {
    // Wine's ntdll exports wine_get_version and that of Windows does not, so finding the export
    // tells them apart. GetModuleHandleW adds no reference, which leaves nothing to free.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Starts a host program in directory under Wine, without waiting: Wine gives no handle of
// such a process that ends.
bool StartHostProgram(std::wstring commandLine, const fs::path& directory) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Without an application name the program is taken from the command line, and CreateProcessW
    // may write into that buffer, hence the string taken by value. Success means only that the
    // program started; what it achieved has to be observed separately, as MakeLink does with
    // Appears.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.wstring().c_str(), &startup, &process)) {
        return false;
    }
    // Closing the handles does not end the process; it only gives up this side's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Wine's deletes follow a host link to what it names and do not see a dangling one, so a
// directory that may hold links is removed on the host side.
void RemoveTree(const fs::path& root) {
    // The order of the test matters: rm is started only under Wine, and a failed start falls back
    // to remove_all. rm gets just the last component and runs in the parent directory, so no
    // Windows path has to be turned into a host one. It may still be deleting when this returns.
    if (!UnderWine() ||
        !StartHostProgram(L"Z:\\bin\\rm -rf " + root.filename().wstring(), root.parent_path())) {
        // With an error code, file system failures are not thrown, which matters because the
        // fixture's destructor calls this.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
}

// Wine 8's CreateSymbolicLinkW says it made a link and makes nothing, but Wine starts a host
// program given as one: ln makes a host link, named relative to the link's directory. The
// link is waited for, not the program; a dangling one is made to a file that is then removed,
// since Wine shows a dangling link as nothing at all.
bool MakeLink(const OwnPath& target, const OwnPath& link) {
    if (!UnderWine()) {
        constexpr DWORD kUnprivileged = 0x2;
        // CreateSymbolicLinkW takes the link first and the target second, the reverse of this
        // function's order.
        return CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(), kUnprivileged) != 0;
    }
    const fs::path linkPath = Host(link);
    const fs::path targetPath = Host(target);
    // ln is given two bare names and one working directory, so link and target must be neighbours.
    // Anything else is reported as no link, and callers then skip what depends on it.
    if (linkPath.parent_path() != targetPath.parent_path()) {
        return false;
    }
    const bool dangling = !fs::exists(targetPath);
    if (dangling) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before ln starts.
        std::ofstream(targetPath, std::ios::binary) << "placeholder";
    }
    if (!StartHostProgram(L"Z:\\bin\\ln -s " + targetPath.filename().wstring() + L" " +
                              linkPath.filename().wstring(),
                          linkPath.parent_path())) {
        return false;
    }
    // The wait has to come before the placeholder is deleted. Deleted earlier, the link could be
    // dangling when first looked for, and Appears would run to its bound without seeing it.
    const bool made = Appears(link);
    if (dangling) {
        DeleteFileW(targetPath.c_str());
    }
    return made;
}

// Wine shows a host link as what it names: only the POSIX world can tell a link is there.
bool IsLink(const OwnPath&) { return false; }
// While this is false, Link takes MakeLink's word alone, and CreateNewTest leaves out its
// comparison with IsLink.
constexpr bool kTellsLinks = false;

// A file another program has open, even sharing delete, cannot be replaced on Windows: the
// replacement is refused and the old file stays, for the reader and at its name.
constexpr bool kReplacesUnderAReader = false;

// An empty result means that this process was not started to hold a lock; the helper case then
// skips.
OwnPath HoldDirectory() {
    wchar_t value[MAX_PATH] = {};
    // The call returns the length without the terminator when the value fits, 0 when the variable
    // is unset, and the size needed when it does not fit. The check below therefore turns both an
    // unset and an overlong value into an empty path.
    const DWORD size = GetEnvironmentVariableW(L"YX_OWN_FILES_HOLD", value, MAX_PATH);
    return size < MAX_PATH ? Narrow16(std::wstring_view(value, size)) : OwnPath();
}

// A reader that has the file open, as another program would, sharing delete so that the file
// may be replaced under it.
class OpenReader {
  public:
    // OPEN_EXISTING creates nothing: for a missing file the handle is invalid, and ReadAll then
    // gives its "<unreadable>" marker.
    explicit OpenReader(const OwnPath& path)
        : file_(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {}
    ~OpenReader() {
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
        }
    }
    // Reads once, at most 4096 bytes, from the handle's current position, so a second call would
    // go on after the first. Reading through the handle and not the name is what shows that the
    // old file's content survives. The marker keeps a failed read distinct from an empty file.
    std::string ReadAll() {
        std::string content(4096, '\0');
        DWORD size = 0;
        if (!ReadFile(file_, content.data(), static_cast<DWORD>(content.size()), &size, nullptr)) {
            return "<unreadable>";
        }
        content.resize(size);
        return content;
    }

  private:
    HANDLE file_;
};

// Runs this program's HelperHoldsTheLock case in another process.
class Helper {
  public:
    explicit Helper(const OwnPath& directory) {
        wchar_t program[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        // The quotes keep a program path with spaces together as one argument.
        std::wstring commandLine = L"\"" + std::wstring(program) +
                                   L"\" --gtest_filter=OwnFilesHelper.HoldsTheLockUntilReleased";
        // The child inherits this process's environment, so the variable is set here just before
        // the start and cleared right after it. Left set, it would make this process's own run of
        // the helper case take the lock instead of skipping.
        SetEnvironmentVariableW(L"YX_OWN_FILES_HOLD", Wide(directory).c_str());
        // Its output would read to the test's runner as this case's own.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // The child can use this handle only because it is marked inheritable and CreateProcessW
        // is told to pass such handles on; STARTF_USESTDHANDLES then makes it the child's output.
        const HANDLE quiet = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = quiet;
        startup.hStdError = quiet;
        PROCESS_INFORMATION process{};
        started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process) != 0;
        // The child has its own copy of the handle by now, so this one can go.
        CloseHandle(quiet);
        SetEnvironmentVariableW(L"YX_OWN_FILES_HOLD", nullptr);
        if (started_) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
            pid_ = process.dwProcessId;
        }
    }
    ~Helper() {
        if (started_) {
            // A case that fails before it writes "release" still gets here. The wait is bounded,
            // and a helper that outlasts it is terminated, so none stays behind holding the lock.
            if (WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) {
                TerminateProcess(process_, 1);
            }
            CloseHandle(process_);
        }
    }
    bool Started() const { return started_; }
    std::uint32_t Pid() const { return pid_; }
    // Waits for it to end; true when its case passed.
    bool Wait() {
        // Starting from 1 makes a timeout count as failure. The handle stays open for the
        // destructor, which waits again without delay if the process has ended.
        DWORD code = 1;
        if (WaitForSingleObject(process_, 30000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process_, &code);
        }
        return code == 0;
    }

  private:
    bool started_ = false;
    HANDLE process_ = nullptr;
    std::uint32_t pid_ = 0;
};
#else
constexpr char kSeparator = '/';
OwnPath Own(const fs::path& path) { return path.string(); }
fs::path Host(const OwnPath& path) { return fs::path(path); }
std::uint32_t ThisProcess() { return static_cast<std::uint32_t>(::getpid()); }

// The directory goes unused because PosixOwnFiles is constructed without a lock name.
std::unique_ptr<IOwnFiles> MakeOwnFiles(const OwnPath&) {
    return std::make_unique<posix::PosixOwnFiles>();
}

bool MakeLink(const OwnPath& target, const OwnPath& link) {
    // symlink does not require the target to exist, so a dangling link needs no detour here. It
    // fails if something already has the link's name.
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

// symlink_status looks at the entry itself, where status would follow the link and describe its
// target, or find nothing behind a dangling one.
bool IsLink(const OwnPath& path) { return fs::is_symlink(fs::symlink_status(path)); }

void RemoveTree(const fs::path& root) {
    std::error_code ignored;
    // remove_all takes away a symbolic link itself and does not descend into what it names, so
    // trees with planted links can go this way.
    fs::remove_all(root, ignored);
}
constexpr bool kTellsLinks = true;

// rename gives the name to the new file while a reader keeps the old one.
constexpr bool kReplacesUnderAReader = true;

OwnPath HoldDirectory() {
    const char* value = std::getenv(kHoldVariable);
    // A std::string must not be built from a null pointer, so an unset variable becomes an empty
    // path, which HoldsTheLockUntilReleased takes as its sign to skip.
    return value != nullptr ? value : "";
}

class OpenReader {
  public:
    // O_CLOEXEC keeps the descriptor from passing to a spawned program. A failed open leaves -1,
    // on which read fails and ReadAll gives its marker.
    explicit OpenReader(const OwnPath& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenReader() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // The descriptor stays with the file that was opened, not with its name: after a rename over
    // that name this still reads the old content. One read of at most 4096 bytes is enough for the
    // short texts used here.
    std::string ReadAll() {
        std::string content(4096, '\0');
        const ssize_t size = ::read(fd_, content.data(), content.size());
        if (size < 0) {
            return "<unreadable>";
        }
        content.resize(static_cast<std::size_t>(size));
        return content;
    }

  private:
    int fd_;
};

class Helper {
  public:
    explicit Helper(const OwnPath& directory) {
        const std::string filter = "--gtest_filter=OwnFilesHelper.HoldsTheLockUntilReleased";
        // /proc/self/exe names the running test program whatever path it was started by. The casts
        // only satisfy the argument type; filter has to live until posix_spawn has returned.
        char* arguments[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()),
                             nullptr};
        std::vector<std::string> variables;
        // The child gets a copy of the environment with one variable added, so this process's own
        // environment stays unchanged and nothing has to be cleared afterwards.
        for (char** at = environ; *at != nullptr; ++at) {
            variables.emplace_back(*at);
        }
        variables.push_back(std::string(kHoldVariable) + "=" + directory);
        // Pointers are collected only once variables is complete. Another push_back could move the
        // strings and leave earlier pointers dangling.
        std::vector<char*> environment;
        for (std::string& variable : variables) {
            environment.push_back(variable.data());
        }
        // The null pointer marks the end of the list for posix_spawn.
        environment.push_back(nullptr);
        // Its output would read to the test's runner as this case's own.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The descriptors 1 and 2 are redirected in the child alone; this process keeps its
        // output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns an error number directly, with 0 for success, and does not report
        // through errno.
        started_ = ::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, arguments,
                                 environment.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Collects the child if the case has not done so. When a case stops before writing "release",
    // this lasts until the helper's own waits run out.
    ~Helper() { Wait(); }
    bool Started() const { return started_; }
    std::uint32_t Pid() const { return static_cast<std::uint32_t>(pid_); }
    bool Wait() {
        if (!started_) {
            return false;
        }
        // Cleared first so that the process is waited for once: the destructor's call after an
        // explicit Wait returns at once instead of waiting on an id that may by then belong to
        // another process. Started() is false from here on, while Pid() keeps its value.
        started_ = false;
        int status = 0;
        // A signal can interrupt waitpid before the child has ended; only that failure is retried.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    bool started_ = false;
    pid_t pid_ = -1;
};
#endif

OwnPath Join(const OwnPath& directory, std::string_view name) {
    OwnPath path = directory;
    path += kSeparator;
    // Each char becomes one unit of the path, which under Win32 widens it without decoding. Names
    // passed here must therefore be ASCII.
    path.append(name.begin(), name.end());
    return path;
}

std::optional<std::string> ReadAll(const OwnPath& path) {
    // Opening follows links, so reading a link's name gives its target's content. A file that
    // cannot be opened gives nullopt, which never equals an expected text, not even an empty one.
    std::ifstream in(Host(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteAll(const OwnPath& path, std::string_view content) {
    // Replaces earlier content and closes the file before returning. Binary mode keeps "\n" as one
    // byte under Win32 as well.
    std::ofstream(Host(path), std::ios::binary) << content;
}

bool IsThere(const OwnPath& path) {
    // Looks at the entry without following it, so a dangling link counts as being there where
    // links can be told.
    return fs::symlink_status(Host(path)).type() != fs::file_type::not_found;
}

// Waits for a file another process makes; the bound only keeps a broken helper from hanging
// the suite.
bool Appears(const OwnPath& path) {
    // 3000 rounds of 10 ms make a bound of at least 30 seconds. Only the name is watched, not the
    // content, which is why the signal files "ready" and "release" are empty.
    for (int i = 0; i < 3000; ++i) {
        if (IsThere(path)) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

// Gives each case its own new directory and a file object made for it. Locks and helpers are
// locals of the case body, so they are gone before the destructor removes the directory.
class OwnFilesTest : public ::testing::Test {
  protected:
    OwnFilesTest() {
        // Process ids come round again soon under Wine, and a tree left with links in it may
        // still be going: a random part keeps each case's directory new.
        static std::atomic<unsigned> counter{0};
        // A name comes out like yx-own-files-120-3735-0: process id, random number, then a counter
        // that goes up with each case in this process.
        const fs::path root =
            fs::temp_directory_path() /
            ("yx-own-files-" + std::to_string(ThisProcess()) + "-" +
             std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
        fs::create_directory(root);
        root_ = Own(root);
        // Has to follow root_, because the Win32 lock name is derived from it.
        files_ = MakeOwnFiles(root_);
    }
    ~OwnFilesTest() override { RemoveTree(Host(root_)); }

    // Links need a privilege some Windows systems do not give; the cases with one skip there.
    bool Link(const OwnPath& target, const OwnPath& link) {
        // Where links can be told, a reported success is checked against the entry itself; if no
        // link is there, the case skips or leaves out its link part.
        return MakeLink(target, link) && (!kTellsLinks || IsLink(link));
    }

    OwnPath At(std::string_view name) const { return Join(root_, name); }

    OwnPath root_;
    std::unique_ptr<IOwnFiles> files_;
};

// What is at the name before the file is created.
enum class Planted { kNothing, kFile, kLinkToFile, kDanglingLink, kDirectory };

struct CreateCase {
    const char* what;
    Planted planted;
    // GoogleTest finds this by argument lookup and prints the name in failure messages instead of
    // the bytes of the struct.
    friend void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.what; }
};

// WithParamInterface adds the parameter to a fixture that plain TEST_F cases use as well.
class CreateNewTest : public OwnFilesTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateNewTest, CreatesOnlyWhereNothingIsAndNeverThroughALink) {
    const OwnPath path = At("journal");
    const OwnPath target = At("target");
    switch (GetParam().planted) {
        case Planted::kNothing:
            break;
        case Planted::kFile:
            WriteAll(path, "theirs");
            break;
        case Planted::kLinkToFile:
            WriteAll(target, "theirs");
            if (!Link(target, path)) {
                GTEST_SKIP() << "this system makes no symbolic links here";
            }
            break;
        case Planted::kDanglingLink:
            // Nothing has been written to target here, and that is what makes the link dangle.
            if (!Link(target, path)) {
                GTEST_SKIP() << "this system makes no symbolic links here";
            }
            break;
        case Planted::kDirectory:
            fs::create_directory(Host(path));
            break;
    }

    OwnResult<std::unique_ptr<IOwnFile>> created = files_->CreateNew(path);

    // Each planted entry must lead to the same refusal: no file object and an error that names the
    // path. The branch then checks what was planted and returns, leaving the rest to the case with
    // nothing there.
    if (GetParam().planted != Planted::kNothing) {
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.value, nullptr);
        EXPECT_THAT(created.error, ::testing::HasSubstr("journal"));
        // Whatever was planted is left as it was, and nothing appears behind a link.
        const bool linked = GetParam().planted == Planted::kLinkToFile ||
                            GetParam().planted == Planted::kDanglingLink;
        if (kTellsLinks) {
            EXPECT_EQ(IsLink(path), linked);
        }
        if (GetParam().planted == Planted::kDanglingLink) {
            // Opening through the link would have created its target, so a target that exists now
            // would betray it.
            EXPECT_FALSE(IsThere(target));
        }
        if (GetParam().planted == Planted::kLinkToFile) {
            EXPECT_EQ(ReadAll(target), "theirs");
        }
        if (GetParam().planted == Planted::kFile) {
            EXPECT_EQ(ReadAll(path), "theirs");
        }
        return;
    }
    ASSERT_TRUE(created.ok()) << created.error;
    EXPECT_EQ(created.value->Path(), path);
    ASSERT_TRUE(created.value->Write("first ").ok());
    // The second write must append, and all of a large block must arrive: the file read back below
    // holds 6 + 100000 bytes.
    ASSERT_TRUE(created.value->Write(std::string(100000, 'x')).ok());
    ASSERT_TRUE(created.value->Flush().ok());
    ASSERT_TRUE(created.value->Close().ok());
    EXPECT_EQ(ReadAll(path), "first " + std::string(100000, 'x'));
    // After Close a write has to report an error, not pass for stored data.
    EXPECT_FALSE(created.value->Write("late").ok());
}

INSTANTIATE_TEST_SUITE_P(Planted, CreateNewTest,
                         ::testing::Values(CreateCase{"Nothing", Planted::kNothing},
                                           CreateCase{"File", Planted::kFile},
                                           CreateCase{"LinkToFile", Planted::kLinkToFile},
                                           CreateCase{"DanglingLink", Planted::kDanglingLink},
                                           CreateCase{"Directory", Planted::kDirectory}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(OwnFilesTest, UniqueBesideTakesAFreshNameEachTimeAndLeavesThePathAlone) {
    const OwnPath path = At("user.reg");
    WriteAll(path, "settings");

    // Both files are held at once, so the second call has to find a name other than the first.
    OwnResult<std::unique_ptr<IOwnFile>> first =
        files_->CreateUniqueBeside(path, OwnReaders::kAnyone);
    OwnResult<std::unique_ptr<IOwnFile>> second =
        files_->CreateUniqueBeside(path, OwnReaders::kAnyone);

    ASSERT_TRUE(first.ok()) << first.error;
    ASSERT_TRUE(second.ok()) << second.error;
    EXPECT_NE(first.value->Path(), second.value->Path());
    for (const auto* file : {first.value.get(), second.value.get()}) {
        const OwnPath& name = file->Path();
        // The 11 is the length of ".yxmigrate-", and six more characters make the name unique. For
        // user.reg that is 8 + 11 + 6 = 25 characters after the directory.
        EXPECT_EQ(name.substr(0, path.size() + 11), Join(root_, "user.reg.yxmigrate-"));
        EXPECT_EQ(name.size(), path.size() + 11 + 6);
        EXPECT_TRUE(IsThere(name));
    }
    EXPECT_EQ(ReadAll(path), "settings");
}

TEST_F(OwnFilesTest, UniqueBesideInAMissingDirectoryIsAnError) {
    const OwnResult<std::unique_ptr<IOwnFile>> file =
        files_->CreateUniqueBeside(Join(At("missing"), "user.reg"), OwnReaders::kAnyone);
    EXPECT_FALSE(file.ok());
    EXPECT_THAT(file.error, ::testing::HasSubstr("user.reg"));
}

TEST_F(OwnFilesTest, ReplaceTakesTheOldPlaceWhileAReaderOfTheOldKeepsIt) {
    const OwnPath target = At("journal");
    WriteAll(target, "old");
    OwnResult<std::unique_ptr<IOwnFile>> next =
        files_->CreateUniqueBeside(target, OwnReaders::kAnyone);
    ASSERT_TRUE(next.ok()) << next.error;
    // The new content is written, flushed and closed before Replace, so the name passes to a
    // finished file that this process no longer has open.
    ASSERT_TRUE(next.value->Write("new").ok());
    ASSERT_TRUE(next.value->Flush().ok());
    ASSERT_TRUE(next.value->Close().ok());
    {
        // The inner scope ends the reader's hold on the old file before the second attempt below.
        OpenReader reader(target);

        const OwnStatus replaced = files_->Replace(target, next.value->Path());

        if (kReplacesUnderAReader) {
            ASSERT_TRUE(replaced.ok()) << replaced.error;
            EXPECT_EQ(ReadAll(target), "new");
        } else {
            EXPECT_FALSE(replaced.ok());
            EXPECT_THAT(replaced.error, ::testing::HasSubstr("journal"));
            EXPECT_EQ(ReadAll(target), "old");
            // A refused replacement must leave the new file whole too, since the retry uses it.
            EXPECT_EQ(ReadAll(next.value->Path()), "new");
        }
        EXPECT_EQ(reader.ReadAll(), "old");
    }
    if (!kReplacesUnderAReader) {
        // With the reader gone the same replacement goes through.
        const OwnStatus replaced = files_->Replace(target, next.value->Path());
        ASSERT_TRUE(replaced.ok()) << replaced.error;
        EXPECT_EQ(ReadAll(target), "new");
    }
    // Replace moves the file and does not copy it, so its temporary name must be gone in both
    // worlds.
    EXPECT_FALSE(IsThere(next.value->Path()));
    EXPECT_TRUE(files_->SyncDirectory(root_).ok());
}

TEST_F(OwnFilesTest, ReplaceOverALinkReplacesTheLinkNotItsTarget) {
    const OwnPath target = At("target");
    const OwnPath link = At("journal");
    WriteAll(target, "theirs");
    if (!Link(target, link)) {
        GTEST_SKIP() << "this system makes no symbolic links here";
    }
    const OwnPath next = At("next");
    WriteAll(next, "ours");

    ASSERT_TRUE(files_->Replace(link, next).ok());

    EXPECT_FALSE(IsLink(link));
    EXPECT_EQ(ReadAll(link), "ours");
    // Had Replace written through the link, target would now read "ours". This check also works
    // where IsLink cannot tell a link.
    EXPECT_EQ(ReadAll(target), "theirs");
}

TEST_F(OwnFilesTest, ReplaceWithNothingThereIsAnErrorAndKeepsTheTarget) {
    const OwnPath target = At("journal");
    WriteAll(target, "old");
    // The missing source must be noticed without losing the target: an implementation that removed
    // the old file first would fail the last check here.
    const OwnStatus replaced = files_->Replace(target, At("missing"));
    EXPECT_FALSE(replaced.ok());
    EXPECT_THAT(replaced.error, ::testing::HasSubstr("journal"));
    EXPECT_EQ(ReadAll(target), "old");
}

TEST_F(OwnFilesTest, SyncDirectoryOfAMissingDirectoryIsAnError) {
    EXPECT_FALSE(files_->SyncDirectory(At("missing")).ok());
}

TEST_F(OwnFilesTest, RemoveTakesALinkAwayNotWhatItNames) {
    const OwnPath target = At("target");
    const OwnPath link = At("link");
    WriteAll(target, "theirs");
    if (!Link(target, link)) {
        GTEST_SKIP() << "this system makes no symbolic links here";
    }

    ASSERT_TRUE(files_->Remove(link).ok());

    // IsThere does not follow links, so where links can be told it would see one left behind.
    EXPECT_FALSE(IsThere(link));
    EXPECT_EQ(ReadAll(target), "theirs");
}

TEST_F(OwnFilesTest, RemoveRefusesADirectoryAndTellsOfNothingThere) {
    fs::create_directory(Host(At("backups")));
    // The directory is empty, so the refusal comes from its being a directory and not from
    // anything inside it.
    EXPECT_FALSE(files_->Remove(At("backups")).ok());
    EXPECT_TRUE(fs::is_directory(Host(At("backups"))));
    EXPECT_FALSE(files_->Remove(At("missing")).ok());
}

TEST_F(OwnFilesTest, MakeDirectoryMakesOnlyWhereNothingIs) {
    ASSERT_TRUE(files_->MakeDirectory(At("backups")).ok());
    EXPECT_TRUE(fs::is_directory(Host(At("backups"))));

    WriteAll(At("planted"), "theirs");
    const OwnStatus overFile = files_->MakeDirectory(At("planted"));
    EXPECT_FALSE(overFile.ok());
    EXPECT_THAT(overFile.error, ::testing::HasSubstr("planted"));
    EXPECT_EQ(ReadAll(At("planted")), "theirs");
    EXPECT_FALSE(files_->MakeDirectory(At("backups")).ok());
    // Parents are not made along the way: a missing one is an error.
    EXPECT_FALSE(files_->MakeDirectory(Join(At("missing"), "inner")).ok());
    // Links are optional here; without them the checks above still count, so the case does not
    // skip.
    if (Link(At("elsewhere"), At("dangling"))) {
        EXPECT_FALSE(files_->MakeDirectory(At("dangling")).ok());
        EXPECT_FALSE(fs::exists(Host(At("elsewhere"))));
    }
}

TEST_F(OwnFilesTest, ListNamesEachEntryOnceAndTellsDirectories) {
    WriteAll(At("manifest.jsonl"), "{}");
    fs::create_directory(Host(At("files")));
    WriteAll(Join(At("files"), "inner"), "x");

    OwnResult<std::vector<OwnEntry>> listed = files_->List(root_);

    ASSERT_TRUE(listed.ok()) << listed.error;
    std::map<OwnPath, bool> entries;
    for (const OwnEntry& entry : listed.value) {
        // emplace reports false for a name it already holds, which is how a repeated entry would
        // show.
        EXPECT_TRUE(entries.emplace(entry.name, entry.isDirectory).second);
    }
    const std::map<OwnPath, bool> expected = {{Own("files"), true}, {Own("manifest.jsonl"), false}};
    // The map makes the comparison independent of listing order. Being exact, it also shows that
    // "inner" from the subdirectory is not listed.
    EXPECT_EQ(entries, expected);
    // A missing directory and a plain file are errors, not empty lists.
    EXPECT_FALSE(files_->List(At("missing")).ok());
    EXPECT_FALSE(files_->List(At("manifest.jsonl")).ok());
}

TEST_F(OwnFilesTest, RemoveTreeTakesEverythingBelowAndNothingALinkNames) {
    const OwnPath tree = At("20261225-230000");
    fs::create_directories(Host(Join(Join(tree, "files"), "0001")));
    WriteAll(Join(Join(Join(tree, "files"), "0001"), "acad.pgp"), "kept");
    WriteAll(Join(tree, "manifest.jsonl"), "{}");
    WriteAll(At("outside"), "theirs");
    fs::create_directory(Host(At("outside-dir")));
    WriteAll(Join(At("outside-dir"), "file"), "theirs too");
    // Links only where the world tells them: Wine shows a host link as what it names.
    const bool linked = kTellsLinks && Link(At("outside"), Join(tree, "link")) &&
                        Link(At("outside-dir"), Join(tree, "dir-link"));

    ASSERT_TRUE(files_->RemoveTree(tree).ok());

    EXPECT_FALSE(IsThere(tree));
    EXPECT_EQ(ReadAll(At("outside")), "theirs");
    if (linked) {
        EXPECT_EQ(ReadAll(Join(At("outside-dir"), "file")), "theirs too");
    }
    // The tree is gone by now: removing nothing is an error, and so is naming a plain file, which
    // must survive the attempt.
    EXPECT_FALSE(files_->RemoveTree(tree).ok());
    EXPECT_FALSE(files_->RemoveTree(At("outside")).ok());
    EXPECT_EQ(ReadAll(At("outside")), "theirs");
}

TEST_F(OwnFilesTest, ReadSmallFileReadsUpToItsLimitAndNoFurther) {
    WriteAll(At("complete.json"), std::string(5000, 'c'));
    fs::create_directory(Host(At("folder")));

    // The limit is inclusive: 5000 bytes pass with a limit of 5000, while 4999 gives an error and
    // not a shortened text.
    const OwnResult<std::string> whole = files_->ReadSmallFile(At("complete.json"), 5000);
    const OwnResult<std::string> tooLarge = files_->ReadSmallFile(At("complete.json"), 4999);

    ASSERT_TRUE(whole.ok()) << whole.error;
    EXPECT_EQ(whole.value, std::string(5000, 'c'));
    EXPECT_FALSE(tooLarge.ok());
    EXPECT_THAT(tooLarge.error, ::testing::HasSubstr("complete.json"));
    EXPECT_FALSE(files_->ReadSmallFile(At("missing"), 100).ok());
    EXPECT_FALSE(files_->ReadSmallFile(At("folder"), 100).ok());
    if (kTellsLinks && Link(At("complete.json"), At("link"))) {
        // The limit of 10000 is well above the 5000 bytes behind the link, so only the link itself
        // can be the reason for refusal.
        EXPECT_FALSE(files_->ReadSmallFile(At("link"), 10000).ok());
    }
}

TEST_F(OwnFilesTest, AFileWeCreateIsOwnedByWhoeverRunsUs) {
    // The returned file object ends with this statement; the file stays, and its owner is then
    // asked for by name.
    ASSERT_TRUE(files_->CreateNew(At("journal")).ok());
    const OwnResult<std::string> owner = files_->Owner(At("journal"));
    const OwnResult<std::string> user = files_->CurrentUser();
    ASSERT_TRUE(owner.ok()) << owner.error;
    ASSERT_TRUE(user.ok()) << user.error;
    EXPECT_FALSE(user.value.empty());
    EXPECT_EQ(owner.value, user.value);
    EXPECT_FALSE(files_->Owner(At("missing")).ok());
}

// The lock's pid file, as both worlds name it.
OwnPath PidFile(const OwnPath& directory) { return Join(directory, ".yxmigrate.lock.pid"); }

TEST_F(OwnFilesTest, ALockHeldByAnotherProcessWaitsThenNamesItsHolder) {
    Helper helper(root_);
    ASSERT_TRUE(helper.Started());
    // The helper writes "ready" only once it has the lock, so TakeLock below is sure to meet a
    // held one.
    ASSERT_TRUE(Appears(At("ready")));

    const OwnLockResult refused = files_->TakeLock(root_, milliseconds(100));

    EXPECT_EQ(refused.lock, nullptr);
    EXPECT_TRUE(refused.held);
    ASSERT_TRUE(refused.holder.has_value());
    EXPECT_EQ(*refused.holder, helper.Pid());
    EXPECT_THAT(refused.error, ::testing::HasSubstr(std::to_string(helper.Pid())));
    EXPECT_EQ(files_->LockHolder(root_), helper.Pid());

    // Lets the helper's case end. Waiting for the whole process to exit ensures that its lock
    // object is gone before the checks that follow.
    WriteAll(At("release"), "");
    ASSERT_TRUE(helper.Wait());
    // The holder took its pid file with it.
    EXPECT_FALSE(IsThere(PidFile(root_)));

    // No waiting is allowed here: with the holder gone, the lock must be free at once.
    const OwnLockResult taken = files_->TakeLock(root_, milliseconds(0));
    ASSERT_NE(taken.lock, nullptr) << taken.error;
    EXPECT_EQ(files_->LockHolder(root_), ThisProcess());
    // Taken again in the same process, it is shared, not waited for.
    const OwnLockResult again = files_->TakeLock(root_, milliseconds(0));
    EXPECT_NE(again.lock, nullptr) << again.error;
}

// Not a case of its own: the other process of the case above, started by it.
TEST(OwnFilesHelper, HoldsTheLockUntilReleased) {
    const OwnPath directory = HoldDirectory();
    if (directory.empty()) {
        GTEST_SKIP() << "run by the lock's cases only";
    }
    std::unique_ptr<IOwnFiles> files = MakeOwnFiles(directory);
    // Declared after files, so the lock is released before the object it came from is destroyed.
    const OwnLockResult lock = files->TakeLock(directory, milliseconds(10000));
    ASSERT_NE(lock.lock, nullptr) << lock.error;
    WriteAll(Join(directory, "ready"), "");
    // The lock is held for as long as this waits. If "release" does not come within the bound, the
    // case fails and the lock still goes as the function returns.
    ASSERT_TRUE(Appears(Join(directory, "release")));
}

struct StaleCase {
    const char* what;
    std::string text;  // "{ended}" for the pid of a process that has ended
    friend void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.what; }
};

class StalePidFileTest : public OwnFilesTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StalePidFileTest, NamesNoHolderAndTheLockIsTaken) {
    std::string text = GetParam().text;
    if (text == "{ended}") {
        Helper ended{OwnPath()};  // given no directory, it ends at once
        ASSERT_TRUE(ended.Started());
        // The process has to be over before its id is written, or the pid file would name a live
        // process. Pid() still gives the id after Wait.
        ended.Wait();
        text = std::to_string(ended.Pid()) + "\n";
    }
    WriteAll(PidFile(root_), text);

    // The pid file exists but nobody holds the lock, so its text alone must not produce a holder.
    EXPECT_EQ(files_->LockHolder(root_), std::nullopt);
    const OwnLockResult taken = files_->TakeLock(root_, milliseconds(0));
    ASSERT_NE(taken.lock, nullptr) << taken.error;
    // Taking the lock must have replaced the stale text with this process's id.
    EXPECT_EQ(files_->LockHolder(root_), ThisProcess());
}

// "12ab" begins with digits on purpose: it must not be read as process 12.
INSTANTIATE_TEST_SUITE_P(Text, StalePidFileTest,
                         ::testing::Values(StaleCase{"EndedProcess", "{ended}"},
                                           StaleCase{"NotANumber", "12ab\n"},
                                           StaleCase{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace yx
