/*
 * Judges and mounts a bundle against an opened prefix. Refusal builds the posix services the
 * import's rules ask about, and Mount lays the bundle's views over the registry and files it is
 * handed, staging through the prefix's own files.
 */
#include "host/yxmigrate/bundle/import_source.h"

#include "host/yxmigrate/bundle/prefix_staging.h"
#include "platform/posix/posix_module_services.h"
#include "platform/posix/wine_prefix_environment.h"

namespace yx::cli {

std::optional<std::string> ImportSource::Refusal(OpenedPrefix& prefix) {
    // Mount dereferences this pointer, so Refusal must run before it and the prefix must outlive
    // the staging.
    prefix_ = &prefix;
    IRegistry& registry = prefix.registry->Registry();
    wine::WinePrefixEnvironment environment(registry);
    PosixModuleServices modules(prefix.appDirectory + u"\\orvik.exe", *prefix.files);
    return import_.Refusal({registry, *prefix.files, modules, environment, prefix.appDirectory});
}

void ImportSource::Mount(IRegistry& registry, IFileSystem& files, IEnvironment&) {
    import_.Mount(registry, files, std::make_unique<PrefixStaging>(*prefix_->files));
}

}  // namespace yx::cli
