#pragma once

#include <zip.h>

#include <memory>

// Owners of libzip's handles. An archive opened for reading is discarded, never closed: closing
// would write it back.
namespace yx::bundle {

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

using UniqueZip = std::unique_ptr<zip_t, ZipDiscard>;
using UniqueZipSource = std::unique_ptr<zip_source_t, ZipSourceFree>;
using UniqueZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

}  // namespace yx::bundle
