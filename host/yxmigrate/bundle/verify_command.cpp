// yxmigrate verify: a bundle checked whole, and what it holds.
#include "bundle/bundle_reader.h"
#include "command/cli/exit_codes.h"
#include "common/utf.h"
#include "host/yxmigrate/bundle/bundle_command.h"
#include "platform/posix/read_whole_file.h"

namespace yx::cli {
namespace {

// No bundle of settings comes near this; a larger file is refused before it is read.
constexpr std::uint64_t kMaxBundleBytes = 4ull << 30;

void PrintBundle(const bundle::Bundle& held, const std::string& file, std::FILE* out) {
    const bundle::Manifest& manifest = held.manifest;
    std::fprintf(out, "%s: a settings bundle of format version %d, made by %s on %s by %s\n",
                 file.c_str(), manifest.formatVersion, manifest.tool.c_str(),
                 manifest.created.c_str(), manifest.createdBy.c_str());
    std::fprintf(out, "Release: %s (%s, %d-bit), profile \"%s\"\n", manifest.source.release.c_str(),
                 manifest.source.language.c_str(), manifest.source.bitness,
                 manifest.source.profile.c_str());
    std::fprintf(out, "Installed in: %s\n",
                 manifest.source.installDirectory.empty()
                     ? "(no installation directory)"
                     : manifest.source.installDirectory.c_str());
    std::string items;
    for (const std::string& item : manifest.items) {
        items += (items.empty() ? "" : ", ") + item;
    }
    std::fprintf(out, "Items: %s\n", items.empty() ? "none" : items.c_str());
    std::size_t values = 0;
    for (const bundle::RegTextKey& key : held.profile) {
        values += key.values.size();
    }
    std::fprintf(out, "Profile: %zu keys, %zu values, below %s\n", held.profile.size(), values,
                 manifest.source.profileKey.c_str());
    std::uint64_t bytes = 0;
    for (const bundle::BundleFile& each : held.files) {
        bytes += each.bytes.size();
    }
    std::fprintf(out, "Files: %zu (%llu bytes)\n", held.files.size(),
                 static_cast<unsigned long long>(bytes));
    for (const bundle::BundleFile& each : held.files) {
        std::fprintf(out, "  %s  %zu bytes  %s\n", Utf16ToUtf8(each.windowsName).c_str(),
                     each.bytes.size(), bundle::FileTimeText(each.fileTime).c_str());
    }
    std::fprintf(out, "Every entry has the size and SHA-256 its manifest gives.\n");
}

}  // namespace

int RunVerify(const std::string& bundleFile, std::FILE* out, std::FILE* err) {
    std::string error;
    auto bytes =
        posix::ReadWholeFile(bundleFile, kMaxBundleBytes, posix::LastLink::kFollow, &error);
    if (!bytes) {
        std::fprintf(err, "yxmigrate: the bundle %s cannot be read: %s\n", bundleFile.c_str(),
                     error.c_str());
        return kExitBundleRefused;
    }
    bundle::BundleProblem problem;
    auto held = bundle::ReadBundle(*bytes, &problem);
    if (!held) {
        std::fprintf(err, "yxmigrate: the bundle %s is refused: %s\n", bundleFile.c_str(),
                     problem.message.c_str());
        return kExitBundleRefused;
    }
    PrintBundle(*held, bundleFile, out);
    return kExitMigrated;
}

}  // namespace yx::cli
