#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/module_services.h"
#include "platform/posix/posix_file_system.h"
#include "platform/registry.h"

namespace yx::cli {

// What the file part of a migration will copy, worked out before it starts: the files, their
// bytes, and the items they belong to, so that progress can show how far along it is.
struct CopyTotals {
    // Items with at least one file to copy.
    int items = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    // A destination, folded as the file layer compares names, to its item: 0 for the first
    // item that copies anything, 1 for the next ...
    std::map<std::u16string, int> itemOf;

    // The item a file written belongs to, or -1 when no item planned it.
    int ItemOf(std::u16string_view destination) const;
};

// Rehearses the file part of a migration from the release into target (the running release's
// directory), item by item, without writing anything: as the copy would, through the file
// layer's own lookups, so that patterns, letter case and refused folders count alike.
CopyTotals PlanCopyTotals(PosixFileSystem& files, IRegistry& registry, IModuleServices& modules,
                          IEnvironment& environment, std::u16string_view release,
                          std::uint32_t items, std::u16string_view target);

}  // namespace yx::cli
