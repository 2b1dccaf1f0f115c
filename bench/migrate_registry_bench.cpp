// MigrateRegistry on a large profile in the in-memory store, at sizes a factor of ten apart:
// the time must grow linearly with the number of keys and values.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/registry_key.h"
#include "platform/file_system.h"
#include "platform/memory/memory_registry.h"
#include "session/migrate_session.h"

namespace yx {
namespace {

// BuildProfile writes the same last name, Work, as the default value of the Profiles key above it,
// so the two must change together.
constexpr char16_t kProfile[] = u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Work";

// No file is touched by the registry migration.
class NoFiles final : public IFileSystem {
  public:
    bool PathExists(std::u16string_view) override { return false; }
    bool CreateDirectory(std::u16string_view) override { return false; }
    int ShellCopy(const ShellCopyRequest&) override { return shell::kErrorSourceMissing; }
    std::vector<FileEntry> FindFiles(std::u16string_view) override { return {}; }
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view) override {
        return std::nullopt;
    }
};

class NoModules final : public IModuleServices {
  public:
    // The host's path is the one real answer here; the module and text queries answer with null or
    // nothing.
    std::u16string HostExecutablePath() override { return u"C:\\Prog\\host.exe"; }
    ResourceModule OwnResourceModule() override { return nullptr; }
    ResourceModule CurrentResourceModule() override { return nullptr; }
    void SetCurrentResourceModule(ResourceModule) override {}
    ResourceModule LoadModule(std::u16string_view) override { return nullptr; }
    void FreeModule(ResourceModule) override {}
    std::optional<std::u16string> LoadText(std::uint32_t) override { return std::nullopt; }
};

// Ten values of mixed types and sizes, one in a thousand too large to be carried.
void FillValues(IRegistry& registry, RegKey key, std::size_t& serial) {
    // The largest size asked for below is 16001 bytes, so every binary, DWORD and QWORD can point
    // into this one buffer. It is static so that it is built once and not again for each key.
    static const std::vector<std::uint8_t> kBytes(16001, 0x5A);
    // A string value takes at most (39 + 2) * 2 = 82 bytes of these 160, so a read stays inside
    // the text. Raising the size formula below needs a longer text here.
    static const std::u16string kText(80, u'v');
    static constexpr std::uint32_t kTypes[] = {reg::kTypeDword,  reg::kTypeSz,
                                               reg::kTypeBinary, reg::kTypeExpandSz,
                                               reg::kTypeQword,  reg::kTypeMultiSz};
    // serial runs on from key to key, and ten values do not divide evenly among six types, so
    // neighbouring keys start differently: the first key with a DWORD, the second (serial 10) with
    // a QWORD, the third (serial 20) with a binary.
    for (int i = 0; i < 10; ++i, ++serial) {
        const std::u16string name = u"Value" + std::u16string(1, u'A' + i);
        const std::uint32_t type = kTypes[serial % 6];
        std::uint32_t size = 0;
        const std::uint8_t* data = kBytes.data();
        switch (type) {
            case reg::kTypeDword:
                size = 4;
                break;
            case reg::kTypeQword:
                size = 8;
                break;
            case reg::kTypeBinary:
                // Only serials that leave 2 when divided by 6 come here. Serial 8 gives 296 bytes
                // and serial 800 an empty value; serial 2000 is the first to get 16001 bytes,
                // since 0 and 1000 fall on the DWORD and QWORD types.
                size = serial % 1000 == 0 ? 16001 : static_cast<std::uint32_t>(serial * 37 % 400);
                break;
            default:
                // The size is in bytes and stays even, two for each UTF-16 unit: serial 1 gives 6
                // bytes, "vvv". No terminating NUL is stored.
                size = static_cast<std::uint32_t>((serial % 40 + 2) * 2);
                data = reinterpret_cast<const std::uint8_t*>(kText.data());
        }
        registry.SetValue(key, name.c_str(), type, data, size);
    }
}

// keys keys in four areas, one for each Root: three trees of fan-out ten, and command bars
// as one wide level of siblings.
void BuildProfile(IRegistry& registry, std::size_t keys) {
    RegKey profile = nullptr;
    registry.CreateKey(CurrentUserHive(), kProfile, 0, reg::kKeyReadWrite, &profile, nullptr);
    std::size_t serial = 0;
    // The division rounds down and the command bars take what is left, so the areas always add up
    // to keys: 10 keys make three areas of 2 and one of 4.
    const std::size_t perArea = keys / 4;
    for (const char16_t* area : {u"Variables", u"Aliases", u"Accelerators"}) {
        // paths holds the area and then each key in the order it was made, so made / 10 picks the
        // parent. Keys 0 to 9 go directly below the area and keys 10 to 19 below its K0; a parent
        // always exists before its children.
        std::vector<std::u16string> paths{area};
        for (std::size_t made = 0; made < perArea; ++made) {
            const std::u16string path =
                paths[made / 10] + u"\\K" + std::u16string(1, u'0' + made % 10);
            paths.push_back(path);
            RegKey key = nullptr;
            registry.CreateKey(profile, path.c_str(), 0, reg::kKeyReadWrite, &key, nullptr);
            FillValues(registry, key, serial);
            registry.CloseKey(key);
        }
    }
    for (std::size_t made = 0; made < keys - 3 * perArea; ++made) {
        // Three letters count in base 26, lowest first: 700 gives CommandBars-Yab. The names stay
        // distinct and within the letters up to 17576 siblings; the largest size below makes 2500.
        const std::u16string path = u"CommandBars-" + std::u16string(1, u'A' + made % 26) +
                                    std::u16string(1, u'a' + made / 26 % 26) +
                                    std::u16string(1, u'a' + made / 676);
        RegKey key = nullptr;
        registry.CreateKey(profile, path.c_str(), 0, reg::kKeyReadWrite, &key, nullptr);
        FillValues(registry, key, serial);
        registry.CloseKey(key);
    }
    registry.CloseKey(profile);
    RegKey profiles = nullptr;
    registry.CreateKey(CurrentUserHive(), u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles", 0,
                       reg::kKeyReadWrite, &profiles, nullptr);
    const std::u16string work = u"Work";
    // A null name sets the key's default value. The 10 bytes are the four UTF-16 units of Work and
    // its terminating NUL, so another name needs another size.
    registry.SetValue(profiles, nullptr, reg::kTypeSz,
                      reinterpret_cast<const std::uint8_t*>(work.c_str()), 10);
    registry.CloseKey(profiles);
}

// The Src names must match the areas that BuildProfile makes; the star in CommandBars* takes in
// the whole level of suffixed siblings.
constexpr char kCatalogue[] =
    "<Migrate><CurVersion Version=\"ORVIK 2010\"/>"
    "<Root name=\"SystemVars\"><Key Src=\"Variables\" Dest=\"Variables\"/></Root>"
    "<Root name=\"Aliases\"><Key Src=\"Aliases\" Dest=\"Aliases\"/></Root>"
    "<Root name=\"Accelerators\"><Key Src=\"Accelerators\" Dest=\"Keyboard\\Accelerators\"/></Root>"
    "<Root name=\"CommandBars\"><Key Src=\"CommandBars*\" Dest=\"CommandBars\"/></Root>"
    "</Migrate>";

// The store, the session and a first migration are made before the timed loop, so only repeated
// migrations over an existing target are measured.
void BM_MigrateRegistry(benchmark::State& state) {
    const auto keys = static_cast<std::size_t>(state.range(0));
    MemoryRegistry registry;
    BuildProfile(registry, keys);
    NoFiles files;
    NoModules modules;
    CMigrateSession session(registry, files, modules);
    session.m_xmlCatalogue.LoadFromBytes(
        std::vector<std::uint8_t>(kCatalogue, kCatalogue + sizeof kCatalogue - 1));
    session.m_strCurRelease = u"ORVIK 2010 Eng";
    session.m_strSrcRelease = u"ORVIK 2009 Eng";
    session.m_dwItems = MIG_ALL;
    // Each run also deletes the profile the one before made, as a repeated migration does.
    session.MigrateRegistry();
    for (auto _ : state) {
        session.MigrateRegistry();
    }
    state.counters["keys"] = static_cast<double>(keys);
    state.counters["values"] = static_cast<double>(keys * 10);
    // N is the number of keys. Each key has ten values, so a cost that is linear in values is
    // linear in N too.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MigrateRegistry)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace yx

BENCHMARK_MAIN();
