/* YxMiglib.h: the one entry point of YxMiglib.dll, for the host that offers the migration of
 * a user's settings from an earlier release of ORVIK. Usable from C and C++; it needs no other
 * header.
 *
 * Link with an import library made from YxMiglib.def, or load the library by name at run time
 * (LoadLibraryW(L"YxMiglib.dll"), then GetProcAddress(library, "Migrate") or ordinal 1) and
 * call it through YxMigrateFunction. */
#ifndef YXMIGLIB_H
#define YXMIGLIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* The declaration as the importing host sees it; the library defines YXMIGLIB_API empty. */
#ifndef YXMIGLIB_API
#define YXMIGLIB_API __declspec(dllimport)
#endif

/* Migrate: offers the migration (bExplicit 0, the host's automatic offer: silent when it
 * refuses, and not repeated once declined or done) or runs it at the user's request (nonzero:
 * every refusal is explained in a message box). Only the lowest byte of bExplicit counts, so
 * 0x100 is an automatic offer. Shows at most one modal dialog on the calling thread, which
 * must be able to run one, and returns when it is closed. Reports nothing: whether settings
 * were migrated shows afterwards in the marker value YxMigrate (REG_DWORD) of the running
 * release's key HKEY_CURRENT_USER\Software\Tarnwick\<release>\Profiles: 1 the offer was
 * declined, 2 the settings were migrated. Exported by this name, ordinal 1; the caller
 * removes the argument from the stack (__cdecl). */
YXMIGLIB_API void __cdecl Migrate(unsigned long bExplicit);

/* The type of Migrate, for a host that loads the library at run time. */
typedef void(__cdecl* YxMigrateFunction)(unsigned long bExplicit);

#ifdef __cplusplus
}
#endif

#endif /* YXMIGLIB_H */
