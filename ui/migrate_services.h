#pragma once

#include "engine/migration_observer.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/module_services.h"
#include "platform/registry.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/drawing_objects.h"
#include "platform/ui/help_viewer.h"

namespace yx {

// The platform services one call of Migrate runs on. They outlive the call.
struct MigrateServices {
    IRegistry& registry;
    IFileSystem& files;
    IModuleServices& modules;
    IMessageBox& messages;
    ui::IDialogRunner& dialogs;
    ui::IDrawingObjects& drawing;
    ui::IHelpSystem& help;
    // Hears what the migration carried and passed over, for a front end's report; optional.
    // Told on the thread that runs the migration, which need not be the dialog's.
    IMigrationObserver* observer = nullptr;
    // Where a release's "Location" stored as REG_EXPAND_SZ is expanded; none sets nothing.
    IEnvironment* environment = nullptr;
};

}  // namespace yx
