// Copies the chosen support files from the source installation directory into the target.
#include <array>
#include <string>

#include "common/case_fold.h"
#include "engine/migration_observer.h"
#include "engine/support_file_names.h"
#include "session/migrate_session.h"

namespace yx {

bool IsProductDefinedName(std::u16string_view fileName) {
    static constexpr std::array<std::u16string_view, 4> kProductNames = {u"TALM", u"TALMISO",
                                                                         u"ORVIK", u"ORVIKISO"};
    std::u16string base = ToUpper(fileName);
    base.resize(base.size() > 4 ? base.size() - 4 : 0);
    for (std::u16string_view product : kProductNames) {
        if (base == product) {
            return true;
        }
    }
    return false;
}

namespace {

constexpr std::u16string_view kCatalogueName = u"Migrate.xml";

// Two Windows paths name the same directory when they differ only in letter case, in the
// kind of separator or in a trailing one.
bool SameDirectory(std::u16string_view a, std::u16string_view b) {
    const auto trimmed = [](std::u16string_view path) {
        while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) {
            path.remove_suffix(1);
        }
        return path;
    };
    a = trimmed(a);
    b = trimmed(b);
    if (a.empty() || a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = a[i] == u'/' ? u'\\' : a[i];
        const char16_t y = b[i] == u'/' ? u'\\' : b[i];
        if (FoldCase(x) != FoldCase(y)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void CMigrateSession::MigrateFiles() {
    const std::u16string& source = m_strSrcFolder;
    const std::u16string& target = m_strCurFolder;
    if (source.empty() || target.empty()) {
        return;
    }
    const std::u16string sourceFonts = source + u"\\Fonts";
    const std::u16string sourcePatterns = source + u"\\Patterns";
    const std::u16string targetPatterns = target + u"\\Patterns";
    const auto started = [this](std::uint32_t items) {
        if ((m_dwItems & items) != 0 && m_observer != nullptr) {
            m_observer->OnItemStarted(m_dwItems & items);
        }
    };

    started(MIG_FONT_FILES);

    if ((m_dwItems & MIG_FONT_FILES) != 0 && m_files.PathExists(sourceFonts)) {
        CopyFiles(sourceFonts, target, {});
    }

    const bool productHatch = (m_dwItems & MIG_PRODUCT_HATCH) != 0;
    const bool userHatch = (m_dwItems & MIG_USER_HATCH) != 0;
    if (productHatch && userHatch) {
        started(MIG_PRODUCT_HATCH | MIG_USER_HATCH);
        if (m_files.PathExists(sourcePatterns)) {
            CopyFiles(sourcePatterns, targetPatterns, u"*.pat");
        }
    } else {
        if (productHatch) {
            started(MIG_PRODUCT_HATCH);
            CopyMatchingFiles(targetPatterns, u"*.pat", sourcePatterns,
                              /*wantProductDefined=*/true);
        }
        if (userHatch) {
            started(MIG_USER_HATCH);
            CopyMatchingFiles(targetPatterns, u"*.pat", sourcePatterns,
                              /*wantProductDefined=*/false);
        }
    }
    if ((productHatch || userHatch) && m_files.PathExists(sourcePatterns)) {
        CopyFiles(sourcePatterns, targetPatterns, u"*.sld");
    }

    const bool productLines = (m_dwItems & MIG_PRODUCT_LINETYPE) != 0;
    const bool userLines = (m_dwItems & MIG_USER_LINETYPE) != 0;
    if (productLines && userLines) {
        started(MIG_PRODUCT_LINETYPE | MIG_USER_LINETYPE);
        if (m_files.PathExists(source)) {
            CopyFiles(source, target, u"*.lin");
        }
    } else {
        if (productLines) {
            started(MIG_PRODUCT_LINETYPE);
            CopyMatchingFiles(target, u"*.lin", source, /*wantProductDefined=*/true);
        }
        if (userLines) {
            started(MIG_USER_LINETYPE);
            CopyMatchingFiles(target, u"*.lin", source, /*wantProductDefined=*/false);
        }
    }

    const auto copyEach = [&](std::uint32_t item,
                              std::initializer_list<std::u16string_view> patterns) {
        if ((m_dwItems & item) == 0) {
            return;
        }
        started(item);
        for (std::u16string_view pattern : patterns) {
            if (m_files.PathExists(source)) {
                CopyFiles(source, target, pattern);
            }
        }
    };
    if ((m_dwItems & MIG_MENU_FILES) != 0) {
        started(MIG_MENU_FILES);
        for (std::u16string_view pattern : {u"*.mnu", u"*.mns", u"*.xml", u"*.icm"}) {
            if (!m_files.PathExists(source)) {
                continue;
            }
            if (pattern == u"*.xml" && SameDirectory(target, HostDirectory(m_modules))) {
                CopyAllButTheCatalogue(source, target);
            } else {
                CopyFiles(source, target, pattern);
            }
        }
    }
    copyEach(MIG_KEYBOARD_FILES, {u"*.ick"});
    copyEach(MIG_ALIAS_FILES, {u"*.ica", u"*.pgp"});
}

// The source path is built whole, however long: a path cut to a fixed buffer could
// name another file or directory.
bool CMigrateSession::CopyFiles(std::u16string_view sourceDirectory,
                                std::u16string_view destinationDirectory,
                                std::u16string_view nameOrPattern, CopyName kind) {
    ShellCopyRequest request;
    request.literalName = kind == CopyName::kOneFile;
    request.from.assign(sourceDirectory);
    if (!nameOrPattern.empty()) {
        request.from += u'\\';
        request.from.append(nameOrPattern);
    }
    request.to.assign(destinationDirectory);
    // A file standing where the destination directory should be is the user's: the shell
    // would copy a single match over it, so such a destination is passed over like one that
    // cannot be made.
    const bool usable = m_files.PathExists(destinationDirectory)
                            ? m_files.IsDirectory(destinationDirectory)
                            : m_files.CreateDirectory(destinationDirectory);
    if (!usable) {
        if (m_observer != nullptr) {
            m_observer->OnCopyFailed({request.from, request.to, 0},
                                     CopyFailure::kDestinationNotCreated);
        }
        return false;
    }
    if (m_observer != nullptr) {
        request.onFileCopied = [this](std::u16string_view from, std::u16string_view to) {
            m_observer->OnFileCopied({from, to, 0});
        };
    }
    const int result = m_files.ShellCopy(request);
    if (result != shell::kOk && m_observer != nullptr) {
        m_observer->OnCopyFailed({request.from, request.to, result}, CopyFailure::kCopyFailed);
    }
    return result == shell::kOk;
}

// Every "*.xml" of the source, one by one, except the one that would replace the catalogue the
// running release reads: an earlier release's "Migrate.xml" in its place would name the
// earlier release as the running one, and no migration could be offered again.
void CMigrateSession::CopyAllButTheCatalogue(std::u16string_view sourceDirectory,
                                             std::u16string_view targetDirectory) {
    std::u16string search(sourceDirectory);
    search += u"\\*.xml";
    for (const FileEntry& entry : m_files.FindFiles(search)) {
        if (entry.name == u"." || entry.name == u".." || entry.name.empty()) {
            continue;
        }
        if (EqualsIgnoreCase(entry.name, kCatalogueName)) {
            if (m_observer != nullptr) {
                const std::u16string from = std::u16string(sourceDirectory) + u'\\' + entry.name;
                const std::u16string to =
                    std::u16string(targetDirectory) + u'\\' + std::u16string(kCatalogueName);
                m_observer->OnFileSkipped({from, to, 0}, FileSkipReason::kRunningCatalogue);
            }
            continue;
        }
        // Directories match the pattern too, and go whole as the wildcard copy takes them.
        CopyFiles(sourceDirectory, targetDirectory, entry.name, CopyName::kOneFile);
    }
}

void CMigrateSession::CopyMatchingFiles(std::u16string_view destinationDirectory,
                                        std::u16string_view pattern,
                                        std::u16string_view sourceDirectory,
                                        bool wantProductDefined) {
    std::u16string search(sourceDirectory);
    search += u'\\';
    search.append(pattern);
    for (const FileEntry& entry : m_files.FindFiles(search)) {
        if (entry.name == u"." || entry.name == u".." || entry.isDirectory || entry.name.empty()) {
            continue;
        }
        if (IsProductDefinedName(entry.name) == wantProductDefined &&
            m_files.PathExists(sourceDirectory)) {
            // The file found, and only it: a Linux name such as "*.pat" is no pattern here.
            CopyFiles(sourceDirectory, destinationDirectory, entry.name, CopyName::kOneFile);
        }
    }
}

}  // namespace yx
