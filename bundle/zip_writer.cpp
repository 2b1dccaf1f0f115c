#include "bundle/zip_writer.h"

#include "bundle/zip_handles.h"
#include "bundle/zip_unix_mode.h"

namespace yx::bundle {

std::optional<std::string> ZipArchiveBytes(const std::vector<ZipEntry>& entries,
                                           std::string* error) {
    zip_error_t zipError;
    zip_error_init(&zipError);
    auto fail = [&](zip_error_t* why) {
        *error = zip_error_strerror(why);
        zip_error_fini(&zipError);
        return std::nullopt;
    };
    UniqueZipSource target(zip_source_buffer_create(nullptr, 0, 0, &zipError));
    if (!target) {
        return fail(&zipError);
    }
    // The archive frees its source when closed: kept, it holds the bytes written.
    zip_source_keep(target.get());
    UniqueZip archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &zipError));
    if (!archive) {
        return fail(&zipError);
    }
    for (const ZipEntry& entry : entries) {
        zip_source_t* source =
            zip_source_buffer(archive.get(), entry.bytes.data(), entry.bytes.size(), 0);
        if (source == nullptr) {
            return fail(zip_get_error(archive.get()));
        }
        const zip_int64_t index =
            zip_file_add(archive.get(), entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return fail(zip_get_error(archive.get()));
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, 9) != 0 ||
            zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(kZipRegular | 0644) << 16) !=
                0 ||
            zip_file_set_mtime(archive.get(), at, static_cast<time_t>(entry.unixTime), 0) != 0) {
            return fail(zip_get_error(archive.get()));
        }
    }
    if (zip_close(archive.get()) != 0) {
        return fail(zip_get_error(archive.get()));
    }
    archive.release();  // closed, and so freed

    zip_stat_t status;
    if (zip_source_stat(target.get(), &status) != 0 || zip_source_open(target.get()) != 0) {
        return fail(zip_source_error(target.get()));
    }
    std::string bytes(static_cast<std::size_t>(status.size), '\0');
    const zip_int64_t read = zip_source_read(target.get(), bytes.data(), bytes.size());
    zip_source_close(target.get());
    if (read < 0 || static_cast<zip_uint64_t>(read) != status.size) {
        return fail(zip_source_error(target.get()));
    }
    zip_error_fini(&zipError);
    return bytes;
}

}  // namespace yx::bundle
