// The catalogue is a file beside the executable that anyone with write access to the
// installation may have changed. Whatever it holds, loading it and walking it over a real
// profile must end, close every key, and touch nothing but the new profile "Migrate".
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_world.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace {

constexpr char16_t kCataloguePath[] = u"C:\\ORVIK 2010\\Migrate.xml";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    yx::MemoryRegistry registry;
    yx::fuzz::BuildProfiles(registry);
    const yx::fuzz::TreePicture userBefore = yx::fuzz::Picture(registry.CurrentUserRoot());
    const yx::fuzz::TreePicture machineBefore = yx::fuzz::Picture(registry.LocalMachineRoot());

    yx::fuzz::OneFileSystem files(kCataloguePath, std::vector<std::uint8_t>(data, data + size));
    yx::fuzz::PlainModuleServices modules;
    {
        yx::CMigrateSession session(registry, files, modules);
        if (session.LoadCatalogue(kCataloguePath)) {
            session.m_strCurRelease += u" Eng";
        } else {
            // A document that failed the version check is still walked, for the coverage.
            session.m_strCurRelease = u"ORVIK 2010 Eng";
        }
        session.m_strSrcRelease = u"ORVIK 2009 Eng";
        session.m_strSrcFolder = u"C:\\ORVIK 2009";
        session.m_strCurFolder = u"C:\\ORVIK 2010";
        session.m_dwItems = yx::MIG_ALL;
        session.MigrateRegistry();

        if (registry.OpenHandleCount() != 0) {
            __builtin_trap();
        }
        // The running release's profiles key gets "Migrate" as its default value and a new
        // profile of that name; everything else either release had stays as it was.
        const std::u16string profiles = yx::ProfilesKeyPath(session.m_strCurRelease);
        if (!yx::fuzz::KeepsAll(userBefore, registry.CurrentUserRoot(), profiles) ||
            !yx::fuzz::KeepsAll(machineBefore, registry.LocalMachineRoot(), {})) {
            __builtin_trap();
        }
    }
    return 0;
}
