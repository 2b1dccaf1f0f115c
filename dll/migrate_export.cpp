// The export Migrate: the portable entry point on the Windows world's services.
#include "dll/backup_on_ok.h"
#include "dll/library_backup.h"
#include "entry/migrate.h"
#include "platform/win32/ui/win32_dialog.h"
#include "platform/win32/ui/win32_drawing_objects.h"
#include "platform/win32/ui/win32_help.h"
#include "platform/win32/win32_environment.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_module_services.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/windows_api.h"

// The declaration the host's developers get, so that it cannot drift from the definition.
#define YXMIGLIB_API
#include "packaging/kit/YxMiglib.h"

// One 32-bit argument, removed by the caller; only its lowest byte counts. Exported by name
// at ordinal 1 through YxMiglib.def.
extern "C" void __cdecl Migrate(DWORD bExplicit) {
    yx::Win32Registry registry;
    yx::Win32FileSystem files;
    yx::Win32ModuleServices modules;
    yx::Win32MessageBox messages;
    yx::win32::Win32DialogRunner dialogs(modules);
    yx::win32::Win32DrawingObjects drawing(modules);
    yx::win32::Win32HelpSystem help;
    yx::Win32Environment environment;
    // Every migration carried out is kept first, its keys and its files, through these views:
    // OK begins the backup, before the migration's first change.
    yx::LibraryBackup backup(registry, files, modules);
    yx::BackupOnOk backedUpDialogs(dialogs, backup);
    yx::Migrate(bExplicit,
                yx::MigrateServices{backup.Registry(), backup.Files(), modules, messages,
                                    backedUpDialogs, drawing, help, nullptr, &environment});
    // Nothing may unwind into the host, which cannot hear of a failure.
    try {
        backup.Finish();
    } catch (...) {
    }
}
