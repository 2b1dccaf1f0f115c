#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/module_services.h"
#include "platform/registry.h"
#include "session/catalogue_cursor.h"
#include "session/item_mask.h"

namespace yx {

class CRegistryKey;
class IMigrationObserver;

inline constexpr std::size_t kValueBufferSize = 16000;

// Everything one call of Migrate learns and decides about a migration. It reaches the
// system only through the platform interfaces it is given, which outlive it.
class CMigrateSession {
  public:
    // environment expands a "Location" stored as REG_EXPAND_SZ; by default nothing is set.
    CMigrateSession(IRegistry& registry, IFileSystem& files, IModuleServices& modules,
                    IEnvironment& environment = NoEnvironment());
    CMigrateSession(const CMigrateSession&) = delete;
    CMigrateSession& operator=(const CMigrateSession&) = delete;
    ~CMigrateSession();

    // Loads "Migrate.xml": true when a usable running release version was read.
    bool LoadCatalogue(std::u16string_view path);

    // Fills m_lstReleases with the earlier releases that can be migrated from.
    bool FindEarlierReleases();
    // The release's installation directory as its "Location" holds it (a REG_EXPAND_SZ one
    // expanded in the environment), or empty.
    std::u16string InstallLocation(std::u16string_view releaseName);

    // The migration-state marker of the running release: 0 when absent.
    std::uint32_t ReadMarker();
    void WriteMarker(std::uint32_t value);

    // Carries the chosen items from the source release into the running one.
    void Run(std::u16string_view sourceRelease, std::uint32_t itemMask);
    void MigrateRegistry();
    void MigratePathSettings();
    void MigrateFiles();

    // Value and subtree copies through m_valueBuffer.
    void CopyKeyValues(CRegistryKey& source, CRegistryKey& destination);
    void CopyKeyTree(CRegistryKey& source, CRegistryKey& destination, bool skipOwnValues);

    // Told what the engine carried and passed over; none by default.
    void SetObserver(IMigrationObserver* observer) { m_observer = observer; }

    IRegistry& Registry() { return m_registry; }
    IFileSystem& Files() { return m_files; }
    IModuleServices& Modules() { return m_modules; }

    std::u16string m_strCurRelease;
    std::u16string m_strHelpFile;
    std::u16string m_strHelpKeyword;
    std::list<std::u16string> m_lstReleases;
    std::u16string m_strSrcRelease;
    std::uint32_t m_dwItems = MIG_ALL;
    CatalogueCursor m_xmlCatalogue;
    std::u16string m_strCurFolder;
    std::u16string m_strSrcFolder;
    std::array<std::uint8_t, kValueBufferSize> m_valueBuffer{};

  private:
    bool PrepareProfileKeys(CRegistryKey& sourceProfile, CRegistryKey& destinationProfile);
    void CarryElement(CRegistryKey& source, CRegistryKey& destination, bool topLevel);
    // How CopyFiles reads its name: a pattern, or one file's name as an enumeration found it,
    // whose "*" and "?" are characters.
    enum class CopyName { kPattern, kOneFile };
    bool CopyFiles(std::u16string_view sourceDirectory, std::u16string_view destinationDirectory,
                   std::u16string_view nameOrPattern, CopyName kind = CopyName::kPattern);
    void CopyMatchingFiles(std::u16string_view destinationDirectory, std::u16string_view pattern,
                           std::u16string_view sourceDirectory, bool wantProductDefined);
    void CopyAllButTheCatalogue(std::u16string_view sourceDirectory,
                                std::u16string_view targetDirectory);

    void CopyKeyTreeAt(CRegistryKey& source, CRegistryKey& destination, bool skipOwnValues,
                       int depth);
    void CarryValueElements(CRegistryKey& source, CRegistryKey& destination, bool& anyValue);
    void CarryPrefixPattern(CRegistryKey& source, CRegistryKey& destination,
                            std::u16string_view prefix, std::u16string_view destinationPrefix);
    void CarryKeyPath(CRegistryKey& source, CRegistryKey& destination, const std::u16string& src,
                      const std::u16string& dest);
    void ReportUnreadValue(CRegistryKey& source, std::uint32_t index, RegResult code);

    IRegistry& m_registry;
    IFileSystem& m_files;
    IModuleServices& m_modules;
    IEnvironment& m_environment;
    IMigrationObserver* m_observer = nullptr;
    // How many Key elements are being applied inside each other. Every one descends at
    // least one registry level, so a nesting deeper than keys can nest is refused there
    // rather than run the stack out.
    int m_nCarryDepth = 0;
    // Paths of the keys being copied, relative to the two profiles, for the observer.
    std::u16string m_srcKeyPath;
    std::u16string m_dstKeyPath;
};

// The host executable's directory: its full path cut before the last backslash.
std::u16string HostDirectory(IModuleServices& modules);

}  // namespace yx
