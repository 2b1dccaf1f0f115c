#pragma once

#include <string>

namespace yx::cli {

// Puts a kept copy back at hostPath whole, with the copy's mode and times: written beside
// it under a fresh name of our own and renamed over, so the path never holds half a file
// and a link planted under a fixed name is never followed.
bool PutFileBack(const std::string& copy, const std::string& hostPath, std::string* error);

// Removes a file the migration added; true when it is gone (or was already).
bool RemoveAddedFile(const std::string& hostPath, std::string* error);

}  // namespace yx::cli
