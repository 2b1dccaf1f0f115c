#pragma once

// <windows.h> for the Windows world, without the macros that would rename the platform
// interfaces' own operations (IFileSystem::CreateDirectory, IModuleServices::FreeModule).
#include <windows.h>
// After <windows.h>, which they need.
#include <shellapi.h>
#include <shlwapi.h>

#undef CreateDirectory
#undef FreeModule
