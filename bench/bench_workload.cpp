// The workloads of bench/yxmigrate-vs-wine, made on a prefix Wine made:
//   yx_bench_workload reg KEYS FILE.reg      the release keys and a profile of KEYS keys, in
//                                            groups of 100, ten values each (strings, DWORDs,
//                                            100-byte binaries), as a file for "wine reg import"
//   yx_bench_workload install PREFIX         both installation directories, the running one
//                                            with a catalogue that carries the whole profile
//   yx_bench_workload fonts DIR FILES FOLDERS KB
//                                            a Fonts tree of FILES files of KB kilobytes each,
//                                            spread over FOLDERS folders
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kKeysPerGroup = 100;
constexpr int kValuesPerKey = 10;
constexpr int kBinaryBytes = 100;
constexpr const char* kOld = "Software\\Norvale Corvane\\ORVIK 2009 Eng";
constexpr const char* kNew = "Software\\Tarnwick\\ORVIK 2010 Eng";

// A value of each kind in turn: a string, a DWORD, a 100-byte binary.
void Value(std::string& out, int key, int n) {
    char line[128];
    switch (n % 3) {
        case 0:
            std::snprintf(line, sizeof line,
                          "\"Value%d\"=\"C:\\\\Program Files\\\\Norvale Corvane\\\\file %d.%d\"\n",
                          n, key, n);
            out += line;
            break;
        case 1:
            std::snprintf(line, sizeof line, "\"Value%d\"=dword:%08x\n", n,
                          static_cast<unsigned>(key * kValuesPerKey + n));
            out += line;
            break;
        default: {
            std::snprintf(line, sizeof line, "\"Value%d\"=hex:", n);
            out += line;
            // Continued lines as regedit writes them, so no reader meets an overlong line.
            for (int b = 0; b < kBinaryBytes; ++b) {
                std::snprintf(line, sizeof line, "%02x", (key + n + b) & 0xFF);
                out += line;
                if (b + 1 < kBinaryBytes) {
                    out += (b % 24 == 23) ? ",\\\n  " : ",";
                }
            }
            out += '\n';
            break;
        }
    }
}

int WriteRegFile(int keys, const char* file) {
    std::ofstream out(file, std::ios::binary);
    std::string text = "REGEDIT4\n\n";
    text += std::string("[HKEY_LOCAL_MACHINE\\") + kOld + "]\n" +
            "\"Location\"=\"C:\\\\Program Files\\\\Norvale Corvane\\\\ORVIK 2009\"\n\n";
    text += std::string("[HKEY_LOCAL_MACHINE\\") + kNew + "]\n" +
            "\"Location\"=\"C:\\\\Program Files\\\\Tarnwick\\\\ORVIK 2010\"\n\n";
    text += std::string("[HKEY_CURRENT_USER\\") + kOld + "\\Profiles]\n@=\"Default\"\n\n";
    text += std::string("[HKEY_CURRENT_USER\\") + kNew + "\\Profiles]\n@=\"Default\"\n\n";
    for (int key = 0; key < keys; ++key) {
        char name[160];
        std::snprintf(name, sizeof name,
                      "[HKEY_CURRENT_USER\\%s\\Profiles\\Default\\Data\\"
                      "Group%04d\\Key%02d]\n",
                      kOld, key / kKeysPerGroup, key % kKeysPerGroup);
        text += name;
        for (int n = 0; n < kValuesPerKey; ++n) {
            Value(text, key, n);
        }
        text += '\n';
        if (text.size() > (1u << 20)) {
            out << text;
            text.clear();
        }
    }
    out << text;
    return out ? 0 : 1;
}

int Install(const fs::path& prefix) {
    const fs::path old = prefix / "drive_c/Program Files/Norvale Corvane/ORVIK 2009";
    const fs::path running = prefix / "drive_c/Program Files/Tarnwick/ORVIK 2010";
    fs::create_directories(old);
    fs::create_directories(running);
    std::ofstream(running / "orvik.exe").flush();
    std::ofstream catalogue(running / "Migrate.xml");
    catalogue << "<?xml version=\"1.0\"?>\n<Migrate>\n  <CurVersion Version=\"ORVIK 2010\"/>\n"
                 "  <Root name=\"SystemVars\"><Key Src=\"Data\" Dest=\"Data\"/></Root>\n"
                 "</Migrate>\n";
    return catalogue ? 0 : 1;
}

int Fonts(const fs::path& directory, int files, int folders, int kilobytes) {
    std::vector<char> content(static_cast<std::size_t>(kilobytes) * 1024);
    std::uint32_t state = 2463534242u;
    for (int n = 0; n < files; ++n) {
        // Different bytes in every file, so that nothing could share or skip them.
        for (char& c : content) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            c = static_cast<char>(state);
        }
        char folder[32];
        char name[32];
        std::snprintf(folder, sizeof folder, "Folder%02d", n % folders);
        std::snprintf(name, sizeof name, "font%05d.shx", n);
        fs::create_directories(directory / folder);
        std::ofstream out(directory / folder / name, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "reg" && argc == 4) {
        return WriteRegFile(std::atoi(argv[2]), argv[3]);
    }
    if (what == "install" && argc == 3) {
        return Install(argv[2]);
    }
    if (what == "fonts" && argc == 6) {
        return Fonts(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    }
    std::fprintf(stderr,
                 "usage: %s reg KEYS FILE.reg | install PREFIX | fonts DIR FILES FOLDERS KB\n",
                 argv[0]);
    return 2;
}
