/*
 * Runs a program to its end with its output captured in files, and flattens a registry tree into a
 * map that two readings can be compared by. RunProgram makes a folder for the run, starts the
 * child there with both output handles redirected, lets the caller's function act on it, waits,
 * then reads the files back and removes the folder. A child that cannot be started or does not end
 * is reported as a test failure, and a result still comes back. SnapshotKey works on its own,
 * calling itself for each subkey.
 */
#include "tests/win32/exe_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace yx::test {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
    // Binary, so that a CR LF the program wrote is compared as it stands.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

// A file handle the child inherits as one of its standard handles.
HANDLE InheritedFile(const fs::path& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring Quoted(const std::wstring& argument) {
    // An empty argument needs the quotes too: without them it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    return L"\"" + argument + L"\"";  // no argument here holds a quote
}

}  // namespace

Ran RunProgram(const fs::path& exe, const std::vector<std::wstring>& arguments,
               const std::function<void(DWORD processId)>& drive) {
    // One folder for each run: a run may start while another is still running.
    static int runs = 0;
    // The first run of process 1234 gets "yxmigrate-out-1234-1", its second
    // "yxmigrate-out-1234-2".
    const fs::path directory =
        fs::temp_directory_path() / (L"yxmigrate-out-" + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(++runs));
    fs::create_directories(directory);
    std::wstring commandLine = Quoted(exe.wstring());
    for (const std::wstring& argument : arguments) {
        commandLine += L" " + Quoted(argument);
    }
    HANDLE out = InheritedFile(directory / L"out");
    HANDLE err = InheritedFile(directory / L"err");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    Ran ran;
    // Wine's server now and then fails a process start under a full load with an internal
    // error (1359) before the program runs at all: that start is made again, a few times.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        // CreateProcessW may write into the command line, hence data() of a string of our own.
        // Handle inheritance must be TRUE for the child to receive out and err.
        started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 directory.c_str(), &startup, &process);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    if (started) {
        if (drive) {
            drive(process.dwProcessId);
        }
        // The minute counts from the return of drive. On a timeout status keeps its initial
        // 0xFFFFFFFF, not the 99 given to TerminateProcess.
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &ran.status);
        } else {
            ADD_FAILURE() << exe << " did not end";
            TerminateProcess(process.hProcess, 99);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "cannot start " << exe << ": " << GetLastError();
    }
    // Closed before the folder goes: these handles do not share deletion, so an open one would
    // keep its file in place.
    CloseHandle(out);
    CloseHandle(err);
    ran.out = Contents(directory / L"out");
    ran.err = Contents(directory / L"err");
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    return ran;
}

void SnapshotKey(HKEY parent, const std::wstring& path, Snapshot* into) {
    HKEY key = nullptr;
    // A key that cannot be opened adds nothing, so an absent key differs from an empty one, which
    // has its "key" entry.
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    (*into)[L"key " + path] = "";
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        // Both lengths are in and out: each call needs the full capacity again.
        DWORD nameLength = 16384;
        DWORD type = 0;
        BYTE data[16384];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        (*into)[L"value " + path + L" " + std::wstring(name, nameLength)] =
            std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), size);
    }
    // Names are gathered first and the key closed before descending, so one key handle is open at
    // a time however deep the tree.
    std::vector<std::wstring> subkeys;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        subkeys.emplace_back(name, nameLength);
    }
    RegCloseKey(key);
    for (const std::wstring& subkey : subkeys) {
        SnapshotKey(parent, path + L"\\" + subkey, into);
    }
}

}  // namespace yx::test
