// Adds a large ORVIK installation to a Wine prefix for the side-by-side benchmark: ORVIK 2009
// Eng with a current profile of the given number of values, ORVIK 2010 Eng with a catalogue
// that carries that whole profile, and unrelated keys until user.reg has the given size.
//   yx_large_prefix PREFIX VALUES MEGABYTES
// The prefix's wineserver must not be running; the keys are appended to its files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kValuesPerKey = 100;
constexpr const char* kProfile =
    "Software\\\\Norvale Corvane\\\\ORVIK 2009 Eng\\\\Profiles\\\\Default\\\\Data";

void Section(std::string& out, const std::string& key) {
    out += "\n[" + key + "] 1262304000\n#time=1ca8a755a36c000\n";
}

// A value of each kind in turn: a string, a dword, a small binary.
void Value(std::string& out, int n) {
    char line[160];
    switch (n % 3) {
        case 0:
            std::snprintf(
                line, sizeof line,
                "\"Setting%05d\"=\"C:\\\\Program Files\\\\Norvale Corvane\\\\value %d\"\n", n, n);
            break;
        case 1:
            std::snprintf(line, sizeof line, "\"Setting%05d\"=dword:%08x\n", n,
                          static_cast<unsigned>(n));
            break;
        default:
            std::snprintf(line, sizeof line,
                          "\"Setting%05d\"=hex:%02x,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f\n",
                          n, n & 0xFF);
            break;
    }
    out += line;
}

bool Append(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PREFIX VALUES MEGABYTES\n", argv[0]);
        return 2;
    }
    const fs::path prefix = argv[1];
    const int values = std::atoi(argv[2]);
    const std::uintmax_t target = static_cast<std::uintmax_t>(std::atoll(argv[3])) << 20;

    const fs::path old = prefix / "drive_c/Program Files/Norvale Corvane/ORVIK 2009";
    const fs::path running = prefix / "drive_c/Program Files/Tarnwick/ORVIK 2010";
    fs::create_directories(old);
    fs::create_directories(running);
    std::ofstream(running / "orvik.exe").flush();
    std::ofstream(running / "Migrate.xml")
        << "<?xml version=\"1.0\"?>\n<Migrate>\n  <CurVersion Version=\"ORVIK 2010\"/>\n"
           "  <Root name=\"SystemVars\"><Key Src=\"Data\" Dest=\"Data\"/></Root>\n</Migrate>\n";

    std::string machine;
    Section(machine, "Software\\\\Norvale Corvane\\\\ORVIK 2009 Eng");
    machine += "\"Location\"=\"C:\\\\Program Files\\\\Norvale Corvane\\\\ORVIK 2009\"\n";
    Section(machine, "Software\\\\Tarnwick\\\\ORVIK 2010 Eng");
    machine += "\"Location\"=\"C:\\\\Program Files\\\\Tarnwick\\\\ORVIK 2010\"\n";
    if (!Append(prefix / "system.reg", machine)) {
        std::fprintf(stderr, "cannot write %s\n", (prefix / "system.reg").c_str());
        return 1;
    }

    std::string user;
    Section(user, "Software\\\\Norvale Corvane\\\\ORVIK 2009 Eng\\\\Profiles");
    user += "@=\"Default\"\n";
    for (int n = 0; n < values; ++n) {
        if (n % kValuesPerKey == 0) {
            char key[32];
            std::snprintf(key, sizeof key, "\\\\Group%04d", n / kValuesPerKey);
            Section(user, std::string(kProfile) + key);
        }
        Value(user, n);
    }
    Section(user, "Software\\\\Tarnwick\\\\ORVIK 2010 Eng\\\\Profiles");
    user += "@=\"Default\"\n";
    // Unrelated keys, as a long-used prefix gathers them, up to the size asked for.
    const std::uintmax_t present = fs::file_size(prefix / "user.reg");
    for (int n = 0; present + user.size() < target; ++n) {
        if (n % kValuesPerKey == 0) {
            char key[48];
            std::snprintf(key, sizeof key, "Software\\\\Other\\\\Key%06d", n / kValuesPerKey);
            Section(user, key);
        }
        Value(user, n);
    }
    if (!Append(prefix / "user.reg", user)) {
        std::fprintf(stderr, "cannot write %s\n", (prefix / "user.reg").c_str());
        return 1;
    }
    return 0;
}
