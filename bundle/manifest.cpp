/*
 * Turns a Manifest into the JSON text of manifest.json and back. Writing builds the document in a
 * fixed key order and dumps it. Reading parses the text, then walks it from the top through two
 * checked accessors; the first thing wrong throws a private type, which ReadManifest catches and
 * hands back as a message. The format version is judged before the other fields, so a manifest of
 * a newer format is reported as newer and not as damaged. The two halves have to agree: a field
 * the reader requires must be written even when it is empty.
 */
#include "bundle/manifest.h"

#include <nlohmann/json.hpp>

namespace yx::bundle {
namespace {

using nlohmann::json;

// The reader's own failure, turned into a ManifestProblem before it leaves this file.
struct Damaged {
    std::string message;
};

// Checks a member's presence and type before it is converted, so that a bad manifest gives a
// message naming the place. The reference points into object and is good only as long as the
// parsed document lives.
const json& Field(const json& object, const char* name, json::value_t type, const char* where) {
    const auto found = object.find(name);
    if (found == object.end()) {
        throw Damaged{std::string(where) + " has no \"" + name + "\""};
    }
    // The parser stores 64 as unsigned and -64 as signed, and is_number_integer holds for both.
    // Asking for number_integer therefore takes either, while asking for number_unsigned refuses
    // -64; 64.0 is a float and fits neither.
    const bool fits = found->type() == type ||
                      (type == json::value_t::number_unsigned && found->is_number_unsigned()) ||
                      (type == json::value_t::number_integer && found->is_number_integer());
    if (!fits) {
        // The last branch stands for both number types; a caller that asks for a further type
        // needs a branch of its own here.
        throw Damaged{std::string(where) + "'s \"" + name + "\" is not " +
                      (type == json::value_t::string   ? "a text"
                       : type == json::value_t::object ? "an object"
                       : type == json::value_t::array  ? "a list"
                                                       : "a whole number")};
    }
    return *found;
}

std::string Text(const json& object, const char* name, const char* where) {
    return Field(object, name, json::value_t::string, where).get<std::string>();
}

// Stops at the first field that is missing or wrong by throwing, so the caller gets a complete
// manifest or none. The one exception is a newer format, where only formatVersion is set.
Manifest Read(const json& root) {
    if (!root.is_object()) {
        throw Damaged{"the manifest is not a JSON object"};
    }
    Manifest manifest;
    const json& version =
        Field(root, "formatVersion", json::value_t::number_integer, "the manifest");
    manifest.formatVersion = version.get<int>();
    // The upper limit is tested on the 64-bit value because get<int> narrows: 4294967297 comes out
    // as 1 and would pass for a version this build reads.
    if (manifest.formatVersion < 1 || version.get<std::int64_t>() > 1'000'000) {
        throw Damaged{"the manifest's format version " + version.dump() + " is none there is"};
    }
    if (manifest.formatVersion > kFormatVersion) {
        return manifest;  // the caller names the version; the rest may mean something else
    }
    manifest.tool = Text(root, "tool", "the manifest");
    manifest.created = Text(root, "created", "the manifest");
    manifest.createdBy = Text(root, "createdBy", "the manifest");
    const json& source = Field(root, "source", json::value_t::object, "the manifest");
    manifest.source.release = Text(source, "release", "the source");
    manifest.source.language = Text(source, "language", "the source");
    manifest.source.bitness =
        Field(source, "bitness", json::value_t::number_integer, "the source").get<int>();
    if (manifest.source.bitness != 32 && manifest.source.bitness != 64) {
        throw Damaged{"the source's bitness is neither 32 nor 64"};
    }
    manifest.source.installDirectory = Text(source, "installDirectory", "the source");
    manifest.source.profile = Text(source, "profile", "the source");
    manifest.source.profileKey = Text(source, "profileKey", "the source");
    for (const auto& [name, folder] :
         Field(source, "userFolders", json::value_t::object, "the source").items()) {
        if (!folder.is_string()) {
            throw Damaged{"the user folder \"" + name + "\" is not a text"};
        }
        manifest.source.userFolders[name] = folder.get<std::string>();
    }
    for (const json& item : Field(root, "items", json::value_t::array, "the manifest")) {
        if (!item.is_string()) {
            throw Damaged{"an item of the manifest is not a text"};
        }
        manifest.items.push_back(item.get<std::string>());
    }
    for (const json& entry : Field(root, "entries", json::value_t::array, "the manifest")) {
        if (!entry.is_object()) {
            throw Damaged{"an entry of the manifest is not an object"};
        }
        ManifestEntry read;
        read.name = Text(entry, "name", "an entry");
        // The name is read first so that every later message about this entry can carry it.
        const std::string where = "the entry " + read.name;
        // Unsigned, so that a negative size is refused here and does not wrap to a huge one.
        read.size = Field(entry, "size", json::value_t::number_unsigned, where.c_str())
                        .get<std::uint64_t>();
        read.sha256 = Text(entry, "sha256", where.c_str());
        // 64 digits are the 32 bytes of a SHA-256. Upper case is refused, so equal hashes have
        // equal texts.
        if (read.sha256.size() != 64 ||
            read.sha256.find_first_not_of("0123456789abcdef") != std::string::npos) {
            throw Damaged{where + "'s \"sha256\" is not 64 lower-case hex digits"};
        }
        // An absent time is allowed and leaves fileTime empty. One that is present with another
        // type, null included, is an error.
        if (entry.contains("modified")) {
            const std::string text = Text(entry, "modified", where.c_str());
            read.fileTime = ParseFileTimeText(text);
            if (!read.fileTime) {
                throw Damaged{where +
                              "'s \"modified\" is not a UTC time of the form "
                              "2009-05-01T10:20:30.1234567Z"};
            }
        }
        manifest.entries.push_back(std::move(read));
    }
    return manifest;
}

}  // namespace

std::string WriteManifest(const Manifest& manifest) {
    // In the order a person reads it: what it is first, the entries last.
    using json = nlohmann::ordered_json;
    json root;
    root["format"] = "ORVIK settings bundle";
    root["formatVersion"] = manifest.formatVersion;
    root["tool"] = manifest.tool;
    root["created"] = manifest.created;
    root["createdBy"] = manifest.createdBy;
    // ordered_json keeps an object's members in a vector, so this reference dies once root gains
    // another key. Everything below source has to be filled in before "items" is added.
    json& source = root["source"];
    source["release"] = manifest.source.release;
    source["language"] = manifest.source.language;
    source["bitness"] = manifest.source.bitness;
    source["installDirectory"] = manifest.source.installDirectory;
    source["profile"] = manifest.source.profile;
    source["profileKey"] = manifest.source.profileKey;
    // Set even when there are no folders: the reader insists on an object, and the loop alone
    // would leave the key out.
    source["userFolders"] = json::object();
    for (const auto& [name, folder] : manifest.source.userFolders) {
        source["userFolders"][name] = folder;
    }
    root["items"] = manifest.items;
    // For the same reason an empty manifest gets an empty list here, not a missing or null one.
    root["entries"] = json::array();
    for (const ManifestEntry& entry : manifest.entries) {
        // Each inner pair starts with a text, which is what makes the library build an object from
        // this list and not an array of arrays.
        json written = {{"name", entry.name}, {"size", entry.size}, {"sha256", entry.sha256}};
        if (entry.fileTime) {
            written["modified"] = FileTimeText(*entry.fileTime);
        }
        root["entries"].push_back(std::move(written));
    }
    // A name that is not UTF-8 never comes from the registry's UTF-16; replace rather than throw.
    return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// problem may be null, and is left as it was on success.
std::optional<Manifest> ReadManifest(std::string_view text, ManifestProblem* problem) {
    ManifestProblem ignored;
    problem = problem ? problem : &ignored;
    // A syntax error, an empty text included, comes back as a discarded value and not as an
    // exception.
    const json root = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        *problem = {0, "the manifest is not JSON"};
        return std::nullopt;
    }
    try {
        Manifest manifest = Read(root);
        // Has to come before the manifest is returned, because Read left the other fields unset.
        // With kFormatVersion at 1, a manifest of version 2 ends here with neededVersion 2.
        if (manifest.formatVersion > kFormatVersion) {
            *problem = {manifest.formatVersion,
                        "the bundle is of format version " +
                            std::to_string(manifest.formatVersion) +
                            ", newer than this yxmigrate reads (" + std::to_string(kFormatVersion) +
                            "): it needs a yxmigrate that reads format version " +
                            std::to_string(manifest.formatVersion)};
            return std::nullopt;
        }
        return manifest;
    } catch (const Damaged& damaged) {
        *problem = {0, damaged.message};
    } catch (const json::exception& error) {
        *problem = {0, std::string("the manifest cannot be read: ") + error.what()};
    }
    return std::nullopt;
}

}  // namespace yx::bundle
