// A bundle is untrusted input: each way one can be wrong is refused with its own message
// before anything is taken from it, and a sound one is read back whole.
#include "bundle/bundle_reader.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "bundle/bundle_writer.h"
#include "bundle/zip_unix_mode.h"
#include "platform/sha256.h"
#if !defined(_WIN32)
#include "platform/posix/posix_own_files.h"
#endif
#include "platform/registry.h"

namespace yx::bundle {
namespace {

using nlohmann::json;

// Unix file types as a ZIP entry's mode holds them, whatever the world the test runs in.
constexpr zip_uint32_t kRegularFile = kZipRegular | 0644;
// The type bits alone; the case that uses it adds the permissions.
constexpr zip_uint32_t kCharacterDevice = 0020000;

// Goes into the archive exactly as given. Nothing here checks the name or the mode, so that a case
// can write what the reader has to refuse.
struct RawEntry {
    std::string name;
    std::string bytes;
    zip_uint32_t mode = kRegularFile;
};

// The parts of a bundle, each of which a case may spoil: the manifest as JSON and the
// archive's other entries.
struct Parts {
    // Kept as JSON and not as a Manifest, so that a case can remove a field or give it a value
    // that WriteManifest would not produce.
    json manifest;
    bool withManifest = true;
    // In the order of the archive. Relist keeps that order, and cases count on it: entry 0 is the
    // profile, 1 is bricks.pat, and 2 is the first one added.
    std::vector<RawEntry> entries;
    // Applied to the finished archive's bytes, for what libzip would not write.
    std::function<void(std::string&)> patch;
};

// Seven decimals are steps of 100 nanoseconds, the finest a Windows file time holds. A reader that
// rounded to seconds or milliseconds would not give this text back.
constexpr char kModified[] = "2009-05-01T10:20:30.1234567Z";

// The manifest's entries made again from the archive's.
void Relist(Parts& parts) {
    // Starts from an empty list, so whatever a case has falsified in the entries is lost. A false
    // size therefore has to be set after this call.
    parts.manifest["entries"] = json::array();
    for (const RawEntry& entry : parts.entries) {
        json listed = {
            {"name", entry.name}, {"size", entry.bytes.size()}, {"sha256", Sha256Hex(entry.bytes)}};
        // The profile goes without a modification time; the other entries get one, which the
        // reader demands of files.
        if (entry.name != kProfileName) {
            listed["modified"] = kModified;
        }
        parts.manifest["entries"].push_back(listed);
    }
}

std::string ProfileText() {
    return WriteRegText(
        {{u"HKEY_CURRENT_USER\\Software\\Norvale Corvane\\ORVIK 2009 "
          u"Eng\\Profiles\\Default\\Settings",
          {{u"Snap", reg::kTypeDword, {1, 0, 0, 0}}}}});
}

// The sound bundle that the cases spoil. It has the smallest useful content, one registry value
// and one file, so that a refusal can be traced to what the case changed.
Parts SoundParts() {
    Manifest manifest;
    manifest.tool = "yxmigrate 1.0.0";
    manifest.created = "2026-12-25T19:00:00Z";
    manifest.createdBy = "orvik";
    manifest.source.release = "ORVIK 2009 Eng";
    manifest.source.language = "ENG";
    manifest.items = {"sysvars", "user-hatch"};
    Parts parts;
    // Written by the real writer and parsed again, so the fields and their names are those of a
    // genuine manifest.
    parts.manifest = json::parse(WriteManifest(manifest));
    parts.entries = {{kProfileName, ProfileText()},
                     {"files/Patterns/bricks.pat", "*BRICKS,my bricks\n0,0,0,0,.25\n"}};
    Relist(parts);
    return parts;
}

// Builds the archive with libzip directly, in memory, because the bundle writer is not meant to
// produce faulty bundles. The manifest is turned into text here, after the case has changed it.
std::string Archive(const Parts& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close gives up the archive's hold on the target. This second one keeps the buffer alive
    // so that the finished bytes can be read from it, and zip_source_free at the end lets it go.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    // A copy, which has to stay in place until zip_close: the sources point into its strings. The
    // manifest is inserted before the first source is made, since a later insertion could move
    // them.
    std::vector<RawEntry> entries = parts.entries;
    if (parts.withManifest) {
        entries.insert(entries.begin(), {kManifestName, parts.manifest.dump(2)});
    }
    for (const RawEntry& entry : entries) {
        // The last argument tells libzip not to free the bytes. It doesn't copy them either, and
        // reads them when the archive is closed.
        zip_source_t* source =
            zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        // Without the flag to overwrite, libzip refuses a name that the archive already has. That
        // is why the case with a name given twice has to patch the finished bytes.
        const zip_int64_t index =
            zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
        // The Unix mode belongs in the upper 16 bits of the external attributes and counts as a
        // mode just when the entry says it comes from Unix. Links and devices are told apart by
        // it.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX, entry.mode << 16);
    }
    // The entries are compressed and written here, so the size of the target is known from this
    // point on.
    EXPECT_EQ(zip_close(archive), 0);
    zip_stat_t status;
    zip_source_stat(target, &status);
    zip_source_open(target);
    std::string bytes(status.size, '\0');
    zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    if (parts.patch) {
        parts.patch(bytes);
    }
    return bytes;
}

// Meant for texts of equal length: a ZIP archive finds its parts by offsets, which a longer or
// shorter name would shift. A name stands in the local and in the central header, so the search
// goes on to the end.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
        text.replace(at, from.size(), to);
    }
}

#if defined(_WIN32)
// From its bytes alone: a bundle read piece by piece from its file is the Linux command's.
constexpr bool kReadings[] = {false};

std::optional<Bundle> ReadEither(const std::string& archive, bool, BundleProblem* problem) {
    return ReadBundle(archive, problem);
}
#else
// The two ways of reading have to agree, so the tests of sound and of faulty bundles go through
// both.
constexpr bool kReadings[] = {false, true};

// A directory of the test's own, removed with what it holds.
struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "yx-bundle-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's in the pattern itself, which therefore has
        // to be a string of its own.
        path = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string file = path + "/" + name;
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before its path is returned. Binary mode leaves line ends alone.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
};

// The bundle in archive, read by ReadBundle from its bytes or by ReadBundleFile from a file,
// each file's bytes then read back as the overlay reads them.
std::optional<Bundle> ReadEither(const std::string& archive, bool fromFile,
                                 BundleProblem* problem) {
    if (!fromFile) {
        return ReadBundle(archive, problem);
    }
    // Stands until the function returns. The contents have to be fetched before that, as they are
    // read from the bundle's file, which goes away with the directory.
    Scratch scratch;
    // Begins as true, so that a reader which never sets it fails the expectation below.
    bool unreadable = true;
    auto bundle = ReadBundleFile(scratch.Write("bundle.yxmig", archive), problem, &unreadable);
    // Holds for refused bundles too: a file that was read and found faulty is not the same as one
    // that could not be read.
    EXPECT_FALSE(unreadable) << problem->message;
    if (bundle) {
        for (BundleFile& file : bundle->files) {
            std::string error;
            // A failure becomes the contents, so the comparison in the test fails and shows the
            // reason, even where an empty file is expected.
            file.bytes = FileBytes(file, &error).value_or("unreadable: " + error);
        }
    }
    return bundle;
}
#endif

// Sets the uncompressed size that the local and the central header give the entry name.
void DeclareSize(std::string& archive, const std::string& name, std::uint32_t size) {
    // The name comes first after the local header and again after the central one. This relies on
    // its not standing in clear anywhere earlier in the archive.
    const std::size_t local = archive.find(name);
    const std::size_t central = archive.find(name, local + 1);
    // Covers a name found once and one not found at all: in that case local + 1 wraps to 0 and the
    // second search fails as well. Going on would write outside the string.
    ASSERT_NE(central, std::string::npos);
    // The name follows the fixed part of its header, 30 bytes in the local and 46 in the central
    // one, and the uncompressed size lies at 22 and at 24 from the start. With the local name at
    // 1000, the size is at 992 to 995.
    for (const std::size_t at : {local - 30 + 22, central - 46 + 24}) {
        for (int byte = 0; byte < 4; ++byte) {
            // ZIP numbers have the low byte first: 100 is written as 64 00 00 00 in hexadecimal.
            archive[at + static_cast<std::size_t>(byte)] = static_cast<char>(size >> (8 * byte));
        }
    }
}

// The digests any other tool recomputes: each world's own SHA-256 (nettle, BCrypt) gives the
// standard's answers, so that a bundle made in one world reads in the other.
TEST(BundleReaderTest, Sha256IsTheStandardOne) {
    const struct {
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    Sha256 pieces;
    for (const auto& each : cases) {
        EXPECT_EQ(Sha256Hex(each.bytes), each.digest) << each.bytes.size() << " bytes";
        // Given piece by piece, as a file is read; each Hex starts the next digest afresh.
        const std::string_view bytes = each.bytes;
        // The cut falls at a third, so blocks are left partly filled between the calls: a million
        // bytes divide into 333333 and 666667, and neither is a multiple of SHA-256's 64. For the
        // empty text both parts are empty.
        pieces.Update(bytes.substr(0, bytes.size() / 3));
        pieces.Update(bytes.substr(bytes.size() / 3));
        EXPECT_EQ(pieces.Hex(), each.digest) << each.bytes.size() << " bytes in pieces";
    }
}

// The counterpart of the refusals below: the same parts, unspoilt, have to pass, or those cases
// would prove nothing about the fault they name.
TEST(BundleReaderTest, ReadsASoundBundleWhole) {
    for (const bool fromFile : kReadings) {
        SCOPED_TRACE(fromFile ? "from its file" : "from its bytes");
        BundleProblem problem;
        const auto bundle = ReadEither(Archive(SoundParts()), fromFile, &problem);
        ASSERT_TRUE(bundle.has_value()) << problem.message;
        EXPECT_EQ(bundle->manifest.source.release, "ORVIK 2009 Eng");
        ASSERT_EQ(bundle->profile.size(), 1u);
        EXPECT_EQ(bundle->profile[0].values[0].name, u"Snap");
        ASSERT_EQ(bundle->files.size(), 1u);
        // The archive's name begins with files/ and has forward slashes; the reader drops the
        // first part and turns the rest into a Windows path.
        EXPECT_EQ(bundle->files[0].windowsName, u"Patterns\\bricks.pat");
        EXPECT_EQ(bundle->files[0].bytes, "*BRICKS,my bricks\n0,0,0,0,.25\n");
        EXPECT_EQ(FileTimeText(bundle->files[0].fileTime), kModified);
    }
}

// Joins the real writer to the real reader, where the other tests build their archives by hand. A
// change to one side of the format alone shows up here.
TEST(BundleReaderTest, WhatBundleBytesWritesReadsBack) {
    Bundle written;
    written.manifest.tool = "yxmigrate 1.0.0";
    written.manifest.source.release = "ORVIK 2009 Eng";
    written.profile = {{u"HKEY_CURRENT_USER\\A", {{u"v", reg::kTypeBinary, {1, 2, 3}}}}};
    // The times count 100-nanosecond steps. The first ends in a fraction of .1234567 seconds, the
    // second falls on a whole second, and both have to come back exactly. The second file is
    // empty, which must not make it disappear.
    written.files = {{u"Fonts\\Asian\\big.ttf", "asian font\n", 128'000'000'001'234'567},
                     {u"fence.lin", "", 128'000'000'000'000'000}};
    std::string error;
    const auto bytes = BundleBytes(written, 0, &error);
    ASSERT_TRUE(bytes.has_value()) << error;
    BundleProblem problem;
    const auto read = ReadBundle(*bytes, &problem);
    ASSERT_TRUE(read.has_value()) << problem.message;
    EXPECT_EQ(read->profile, written.profile);
    ASSERT_EQ(read->files.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read->files[i].windowsName, written.files[i].windowsName);
        EXPECT_EQ(read->files[i].bytes, written.files[i].bytes);
        EXPECT_EQ(read->files[i].fileTime, written.files[i].fileTime);
    }
}

// A case spoils the sound parts in one respect and names a piece of the message it expects. The
// message matters as much as the refusal: a bundle turned away for another reason would leave the
// check in question untested.
TEST(BundleReaderTest, RefusesEachFaultWithItsOwnMessage) {
    struct Case {
        const char* what;
        std::function<void(Parts&)> spoil;
        const char* message;
    };
    // Makes a change that adds one entry and lists it properly, so that the manifest agrees and
    // just the name or the mode is at fault. The values are captured by copy, since the function
    // returned is called long after this one has ended.
    auto add = [](std::string name, std::string bytes = "x", zip_uint32_t mode = kRegularFile) {
        return [=](Parts& parts) {
            parts.entries.push_back({name, bytes, mode});
            Relist(parts);
        };
    };
    // Cases that call Relist want size and digest to match, so that the reader gets as far as the
    // fault behind them. Those that don't are about the manifest and the archive disagreeing. The
    // 10 MiB of zeros work because deflate can shrink such data a little more than 1000 times,
    // just past the limit.
    const Case cases[] = {
        {"no manifest", [](Parts& p) { p.withManifest = false; }, "has no manifest.json"},
        {"newer format", [](Parts& p) { p.manifest["formatVersion"] = 2; },
         "it needs a yxmigrate that reads format version 2"},
        {"manifest without entries", [](Parts& p) { p.manifest.erase("entries"); },
         "has no \"entries\""},
        {"size differs", [](Parts& p) { p.manifest["entries"][1]["size"] = 3; },
         "\"files/Patterns/bricks.pat\" is of 30 bytes, not the 3 the manifest gives"},
        {"digest differs", [](Parts& p) { p.entries[1].bytes[0] = '#'; },
         "\"files/Patterns/bricks.pat\" differs from the manifest's SHA-256"},
        {"unlisted entry",
         [](Parts& p) {
             // Not relisted on purpose: the manifest's silence about the entry is the fault.
             p.entries.push_back({"files/extra.pat", "x"});
         },
         "\"files/extra.pat\" is not listed in the manifest"},
        {"listed, missing", [](Parts& p) { p.entries.pop_back(); },
         "lists \"files/Patterns/bricks.pat\", which the bundle does not hold"},
        {"listed twice",
         [](Parts& p) { p.manifest["entries"].push_back(p.manifest["entries"][1]); },
         "lists \"files/Patterns/bricks.pat\" twice"},
        {"neither profile nor file", add("notes.txt"), "neither profile.reg nor below files/"},
        {"file without time", [](Parts& p) { p.manifest["entries"][1].erase("modified"); },
         "no modification time"},
        {"no profile",
         [](Parts& p) {
             // Relisted, so that the manifest doesn't name the profile either. Otherwise the
             // complaint would be about a listed entry that is missing.
             p.entries.erase(p.entries.begin());
             Relist(p);
         },
         "holds no profile.reg"},
        {"absolute", add("/etc/cron.d/x"), "\"/etc/cron.d/x\" has an absolute path"},
        {"dot dot", add("files/../../.profile"), "has a \"..\" part"},
        {"drive", add("C:/autoexec.bat"), "has a drive"},
        {"device", add("files/Patterns/aux.pat"), "the device name aux.pat"},
        {"bad character", add("files/a<b.pat"), "the character '<'"},
        {"link", add("files/Fonts/x", "/etc/passwd", kZipLink | 0777), "is a symbolic link"},
        {"device node", add("files/Fonts/x", "", kCharacterDevice | 0644), "not a regular file"},
        {"directory", add("files/Fonts/"), "is a directory"},
        {"names differing in case", add("files/patterns/BRICKS.PAT"), "comes twice"},
        {"the same name twice",
         [](Parts& p) {
             // Added under a name that differs in its last letter, which libzip accepts, and
             // renamed in the finished bytes. The two names are of the same length, so the
             // archive's offsets still hold.
             p.entries.push_back({"files/Patterns/bricks.paX", "y"});
             p.patch = [](std::string& bytes) {
                 Replace(bytes, "files/Patterns/bricks.paX", "files/Patterns/bricks.pat");
             };
         },
         "two entries of the same name"},
        {"inflates past 1000 times", add("files/Fonts/zeros.shx", std::string(10 << 20, '\0')),
         "\"files/Fonts/zeros.shx\" inflates beyond 1000 times its compressed size"},
        {"inflates past its size",
         [](Parts& p) {
             // Relist records the true 5000 bytes and their digest; then the manifest and both
             // headers are made to say 100. As the declared sizes agree with each other, the
             // excess can be noticed only while inflating.
             p.entries.push_back({"files/Fonts/big.shx", std::string(5000, 'a')});
             Relist(p);
             p.manifest["entries"][2]["size"] = 100;
             p.patch = [](std::string& bytes) { DeclareSize(bytes, "files/Fonts/big.shx", 100); };
         },
         "\"files/Fonts/big.shx\" inflates beyond its declared size of 100 bytes"},
        {"registry text broken",
         [](Parts& p) {
             // The length is given because the literal contains zeros, at which the string would
             // otherwise end. An even number of bytes keeps the text in whole UTF-16 units.
             p.entries[0].bytes = ProfileText() + std::string("\0s\0t\0r\0a\0y\0", 12);
             Relist(p);
         },
         "profile.reg does not parse, line 6: a line that is neither a key nor a value"},
        {"registry text in UTF-8",
         [](Parts& p) {
             p.entries[0].bytes = "Windows Registry Editor Version 5.00\r\n";
             Relist(p);
         },
         "profile.reg does not parse: not UTF-16LE text with a byte-order mark"},
    };
    for (const Case& each : cases) {
        // Made anew, so the changes of one case don't reach the next.
        Parts parts = SoundParts();
        each.spoil(parts);
        for (const bool fromFile : kReadings) {
            BundleProblem problem;
            EXPECT_FALSE(ReadEither(Archive(parts), fromFile, &problem).has_value())
                << each.what << (fromFile ? ", from its file" : "");
            // The expected text is a fragment, which leaves the wording around it free to change.
            EXPECT_NE(problem.message.find(each.message), std::string::npos)
                << each.what << (fromFile ? ", from its file: " : ": ") << problem.message;
        }
    }
}

#if !defined(_WIN32)
// Files read from disk as the bundle is written and read back from it: larger than any buffer
// on the way, stored when they look compressed, deflated otherwise, each named in the
// manifest by the digest of what was written.
TEST(BundleReaderTest, FilesStreamIntoTheBundleAndBackOutOfIt) {
    Scratch scratch;
    // An odd size just over a million, so that the last piece read is not a full buffer.
    std::string noise(1'000'003, '\0');
    // A fixed start gives the same bytes in each run. It must not be zero, from which the shifts
    // and exclusive ors below would never get away. Bytes like these hardly compress, which is
    // what the stored file needs.
    std::uint32_t state = 2463534242u;
    for (char& c : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    std::string text;
    while (text.size() < 700'000) {
        // The running size makes each line different, yet the lines are alike enough to compress
        // well.
        text += "*LINE" + std::to_string(text.size()) + ",a line type\nA,.5,-.25\n";
    }
    Bundle written;
    written.manifest.tool = "yxmigrate 1.0.0";
    written.manifest.source.release = "ORVIK 2009 Eng";
    written.profile = {{u"HKEY_CURRENT_USER\\A", {{u"v", reg::kTypeBinary, {1, 2, 3}}}}};
    // The contents are left empty and the last field names a file on disk, from which the writer
    // takes them.
    written.files = {{u"Fonts\\noise.shx", "", 128'000'000'001'234'567, scratch.Write("a", noise)},
                     {u"fence.lin", "", 128'000'000'000'000'000, scratch.Write("b", text)},
                     {u"empty.pgp", "", 128'000'000'000'000'000, scratch.Write("c", "")}};
    posix::PosixOwnFiles own;
    const std::string path = scratch.path + "/settings.yxmig";
    std::string error;
    ASSERT_TRUE(WriteBundleReplacing(own, path, written, 0, nullptr, &error)) << error;

    BundleProblem problem;
    // True beforehand, as in ReadEither, although here it is the bundle itself that is checked.
    bool unreadable = true;
    const auto read = ReadBundleFile(path, &problem, &unreadable);
    ASSERT_TRUE(read.has_value()) << problem.message;
    ASSERT_EQ(read->files.size(), 3u);
    const std::string contents[] = {noise, text, ""};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read->files[i].windowsName, written.files[i].windowsName);
        EXPECT_EQ(read->files[i].fileTime, written.files[i].fileTime);
        EXPECT_EQ(read->files[i].bytes, "") << "left in the archive";
        // Goes back to the bundle's file for the contents, so that file has to stay where it is
        // for as long as the bundle read from it is in use.
        EXPECT_EQ(FileBytes(read->files[i], &error), contents[i]) << error;
        // Entry 0 of the manifest is the profile, so the files begin at 1.
        EXPECT_EQ(read->manifest.entries[i + 1].sha256, Sha256Hex(contents[i]));
    }
    // Opened with libzip itself, as the bundle read back does not show how an entry was
    // compressed.
    int errorCode = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &errorCode);
    ASSERT_NE(archive, nullptr);
    zip_stat_t status;
    ASSERT_EQ(zip_stat(archive, "files/Fonts/noise.shx", 0, &status), 0);
    EXPECT_EQ(status.comp_method, ZIP_CM_STORE);
    ASSERT_EQ(zip_stat(archive, "files/fence.lin", 0, &status), 0);
    EXPECT_EQ(status.comp_method, ZIP_CM_DEFLATE);
    EXPECT_LT(status.comp_size, status.size / 4);
    // Closes the archive without writing anything to it.
    zip_discard(archive);

    // Bytes changed in the archive after it was checked are not given out (libzip's CRC or the
    // digest tells).
    {
        // Opened for reading and writing without truncation, which leaves the other bytes as they
        // are. The block ends the stream, so the change is in the file before the next read.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(file)), {});
        // The noise was stored uncompressed, so a piece of it can be found in the archive as it
        // is. 64 bytes from its middle are enough to find the place.
        const std::size_t at = all.find(noise.substr(500'000, 64));
        ASSERT_NE(at, std::string::npos);
        file.seekp(static_cast<std::streamoff>(at));
        // The complement differs from the old byte whatever that was, and the length stays the
        // same, so the contents alone are wrong.
        file.put(static_cast<char>(~noise[500'000]));
    }
    // Though the bundle passed its checks when it was read, the contents are checked again
    // whenever they are fetched.
    EXPECT_FALSE(FileBytes(read->files[0], &error).has_value());
    EXPECT_NE(error.find("entry \"files/Fonts/noise.shx\""), std::string::npos) << error;
    // The damage is confined to its entry; the other file still reads.
    EXPECT_EQ(FileBytes(read->files[1], &error), text) << error;

    // A path that can't be read is reported apart from a faulty bundle: the flag is set and the
    // message is the system's own.
    EXPECT_FALSE(ReadBundleFile(scratch.path + "/none.yxmig", &problem, &unreadable));
    EXPECT_TRUE(unreadable);
    EXPECT_EQ(problem.message, "No such file or directory");
    EXPECT_FALSE(ReadBundleFile(scratch.path, &problem, &unreadable));
    EXPECT_TRUE(unreadable);
    EXPECT_EQ(problem.message, "not a regular file");
}
#endif

// Here the bytes fail before there is an entry to look at, so the refusal is about the archive as
// such.
TEST(BundleReaderTest, RefusesWhatIsNoArchive) {
    const std::string sound = Archive(SoundParts());
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", "has no manifest.json"},  // libzip takes no bytes for no entries
        {"text", "Windows Registry Editor Version 5.00\r\n", "not a ZIP archive"},
        {"cut short", sound.substr(0, sound.size() / 2), "not a ZIP archive"},
    };
    for (const Case& each : cases) {
        BundleProblem problem;
        EXPECT_FALSE(ReadBundle(each.bytes, &problem).has_value()) << each.what;
        EXPECT_NE(problem.message.find(each.message), std::string::npos)
            << each.what << ": " << problem.message;
    }
}

TEST(BundleReaderTest, ANewerFormatSaysWhichVersionItNeeds) {
    Parts parts = SoundParts();
    parts.manifest["formatVersion"] = 7;
    parts.manifest.erase("source");  // what a newer format holds is not read at all
    BundleProblem problem;
    EXPECT_FALSE(ReadBundle(Archive(parts), &problem).has_value());
    EXPECT_EQ(problem.neededVersion, 7);
}

}  // namespace
}  // namespace yx::bundle
