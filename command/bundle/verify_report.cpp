/*
 * Turns the bytes of a bundle's file into a description on out or a refusal on err, and into the
 * exit status that goes with it. ReportVerifiedBundle first deals with a file that could not be
 * read, then hands the bytes to ReadBundle; only a bundle accepted there reaches Description.
 * Description builds its whole text in memory, through Printed, before anything is written, so out
 * gets all of it in one write or nothing.
 */
#include "command/bundle/verify_report.h"

#include <cstdio>

#include "bundle/bundle_reader.h"
#include "command/cli/exit_codes.h"
#include "common/utf.h"

namespace yx::command {
namespace {

// The first snprintf only measures, the second writes into a string of that length; the size + 1
// lets it put its terminator where the string keeps its own. A format that fails gives a negative
// length and so an empty text. Values go straight to C varargs, so strings must be passed as
// c_str().
std::string Printed(const char* format, auto... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

std::string Description(const bundle::Bundle& held, const std::string& file) {
    const bundle::Manifest& manifest = held.manifest;
    std::string text =
        Printed("%s: a settings bundle of format version %d, made by %s on %s by %s\n",
                file.c_str(), manifest.formatVersion, manifest.tool.c_str(),
                manifest.created.c_str(), manifest.createdBy.c_str());
    text += Printed("Release: %s (%s, %d-bit), profile \"%s\"\n", manifest.source.release.c_str(),
                    manifest.source.language.c_str(), manifest.source.bitness,
                    manifest.source.profile.c_str());
    text += "Installed in: " +
            (manifest.source.installDirectory.empty() ? std::string("(no installation directory)")
                                                      : manifest.source.installDirectory) +
            "\n";
    std::string items;
    for (const std::string& item : manifest.items) {
        items += (items.empty() ? "" : ", ") + item;
    }
    text += "Items: " + (items.empty() ? std::string("none") : items) + "\n";
    std::size_t values = 0;
    for (const bundle::RegTextKey& key : held.profile) {
        values += key.values.size();
    }
    text += Printed("Profile: %zu keys, %zu values, below %s\n", held.profile.size(), values,
                    manifest.source.profileKey.c_str());
    std::uint64_t bytes = 0;
    for (const bundle::BundleFile& each : held.files) {
        bytes += each.bytes.size();
    }
    // The cast makes the argument match %llu on platforms where std::uint64_t is unsigned long.
    text += Printed("Files: %zu (%llu bytes)\n", held.files.size(),
                    static_cast<unsigned long long>(bytes));
    for (const bundle::BundleFile& each : held.files) {
        text += Printed("  %s  %zu bytes  %s\n", Utf16ToUtf8(each.windowsName).c_str(),
                        each.bytes.size(), bundle::FileTimeText(each.fileTime).c_str());
    }
    text += "Every entry has the size and SHA-256 its manifest gives.\n";
    return text;
}

}  // namespace

int ReportVerifiedBundle(const std::string& file, const std::optional<std::string>& bytes,
                         const std::string& readError, ITextOutput& out, ITextOutput& err) {
    // An empty file is still present bytes and goes on to ReadBundle; only a failed read stops
    // here. Both refusals share one exit status, so the message alone tells them apart.
    if (!bytes) {
        err.Write("yxmigrate: the bundle " + file + " cannot be read: " + readError + "\n");
        return kExitBundleRefused;
    }
    bundle::BundleProblem problem;
    auto held = bundle::ReadBundle(*bytes, &problem);
    if (!held) {
        err.Write("yxmigrate: the bundle " + file + " is refused: " + problem.message + "\n");
        return kExitBundleRefused;
    }
    out.Write(Description(*held, file));
    return kExitMigrated;
}

}  // namespace yx::command
