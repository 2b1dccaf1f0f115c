#pragma once

#include <string>

#include "host/yxmigrate/backup/backup_store.h"

namespace yx::cli {

// Puts back at hostPath what a replaced file was, from the backup folder: a symbolic link as
// that link; a file with several links as the very file, linked again, or its old bytes
// written into it when it was written in place since; any other file whole from its copy.
// Whatever is made is made beside hostPath under a fresh name of our own and renamed over, so
// the path never holds half a file and a link planted under a fixed name is never followed.
bool PutBack(const std::string& folder, const BackedUpFile& file, const std::string& hostPath,
             std::string* error);

// A kept copy back at hostPath whole, with the copy's mode and times.
bool PutFileBack(const std::string& copy, const std::string& hostPath, std::string* error);

// Removes a file the migration added; true when it is gone (or was already).
bool RemoveAddedFile(const std::string& hostPath, std::string* error);

}  // namespace yx::cli
