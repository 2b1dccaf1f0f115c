#pragma once

#include <optional>
#include <string>

#include "command/report/text_output.h"

namespace yx::command {

// "yxmigrate verify FILE" once the host has read the file (bytes, or nothing with the
// system's reason in readError): the bundle checked whole and what it holds told on out, or
// why it is refused on err. The exit status: 0, or 11 for a bundle unread or refused.
int ReportVerifiedBundle(const std::string& file, const std::optional<std::string>& bytes,
                         const std::string& readError, ITextOutput& out, ITextOutput& err);

}  // namespace yx::command
