#include "entry/migrate.h"

#include <memory>

#include "entry/resource_module_switch.h"
#include "ui/yx_migrate_dlg.h"

namespace yx {

void Migrate(std::uint32_t bExplicit, const MigrateServices& services) noexcept {
    const bool explicitRequest = (bExplicit & 0xFFu) != 0;
    try {
        ResourceModuleSwitch resources(services.modules);
        // Made after the switch, so its icon and texts come from the module in force.
        auto dialog = std::make_unique<CYXMigrateDlg>(services);
        if (dialog->DecideStartup(explicitRequest)) {
            dialog->DoModal();
        }
        resources.Restore();
        dialog.reset();
    } catch (...) {
        // The host has no way to hear of a failure, and an exception must not unwind into
        // it; the holders above have already freed the satellite and restored its module.
    }
}

}  // namespace yx
