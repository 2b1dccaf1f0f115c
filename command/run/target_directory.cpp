#include "command/run/target_directory.h"

#include "entry/resource_module_switch.h"
#include "res/text_ids.h"
#include "session/migrate_session.h"

namespace yx::command {

std::u16string TargetDirectory(IRegistry& registry, IFileSystem& files, IModuleServices& modules,
                               IEnvironment& environment) {
    // The running release's name takes its language from the module in force, a satellite's
    // when there is one, as in the call of Migrate.
    ResourceModuleSwitch resources(modules);
    CMigrateSession session(registry, files, modules, environment);
    if (!session.LoadCatalogue(HostDirectory(modules) + u"\\Migrate.xml")) {
        return {};
    }
    const std::u16string running =
        session.m_strCurRelease + u" " + modules.LoadText(text::kLanguageTag).value_or(u"");
    std::u16string location = session.InstallLocation(running);
    return location.empty() ? HostDirectory(modules) : location;
}

}  // namespace yx::command
