#pragma once

#include <string>

namespace yx::cli {

// path made absolute against workingDirectory, as Wine needs WINEPREFIX to be: "." parts,
// repeated and trailing slashes dropped. ".." is kept, since a link before it decides where
// it leads.
std::string AbsolutePath(const std::string& path, const std::string& workingDirectory);

}  // namespace yx::cli
