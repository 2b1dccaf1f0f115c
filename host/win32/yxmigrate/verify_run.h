#pragma once

#include <string>

#include "command/report/text_output.h"

namespace yx::exe {

// yxmigrate.exe verify FILE: the bundle checked whole and what it holds told, as the Linux
// command tells it; it only reads. The exit status.
int RunVerifyOnThisMachine(const std::string& bundleFile, command::ITextOutput& out,
                           command::ITextOutput& err);

}  // namespace yx::exe
