/*
 * Works out in advance what a migration's file part will copy, by running the session's own file
 * step against a rehearsal file system. Each selected item is run alone, and the growth of the
 * rehearsal's file list is credited to it. ItemOf later looks a written file up under the same
 * folded form used to store it.
 */
#include "host/yxmigrate/run/copy_totals.h"

#include "host/yxmigrate/preview/rehearsal_file_system.h"
#include "safety/copy_plan.h"
#include "session/migrate_session.h"

namespace yx::cli {

int CopyTotals::ItemOf(std::u16string_view destination) const {
    const auto it = itemOf.find(safety::FoldedPath(destination));
    return it == itemOf.end() ? -1 : it->second;
}

CopyTotals PlanCopyTotals(PosixFileSystem& files, IRegistry& registry, IModuleServices& modules,
                          IEnvironment& environment, std::u16string_view release,
                          std::uint32_t items, std::u16string_view target) {
    CopyTotals totals;
    RehearsalFileSystem rehearsal(files);
    CMigrateSession session(registry, rehearsal, modules, environment);
    // As the migration fixes both directories before it starts.
    session.m_strSrcFolder = session.InstallLocation(release);
    session.m_strCurFolder = target;
    std::size_t planned = 0;
    // Shifting past the top bit gives 0, so the bit != 0 test ends the loop when items has bit 31
    // set.
    for (std::uint32_t bit = 1; bit != 0 && bit <= items; bit <<= 1) {
        if ((items & bit) == 0) {
            continue;
        }
        // One item at a time, on the same rehearsal: its new files are what it adds.
        session.m_dwItems = bit;
        session.MigrateFiles();
        const std::vector<safety::RehearsedFile>& rehearsed = rehearsal.Files();
        // An item that adds no files takes no number: if the second of three selected items is
        // empty, the third becomes 1.
        if (rehearsed.size() == planned) {
            continue;
        }
        for (std::size_t i = planned; i < rehearsed.size(); ++i) {
            // emplace keeps the first entry, so a destination planned twice stays with the earlier
            // item.
            totals.itemOf.emplace(safety::FoldedPath(rehearsed[i].destination), totals.items);
            totals.bytes += rehearsed[i].sizeAfter.value_or(0);
        }
        totals.files += rehearsed.size() - planned;
        planned = rehearsed.size();
        ++totals.items;
    }
    return totals;
}

}  // namespace yx::cli
