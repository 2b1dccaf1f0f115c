#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "command/report/error_output.h"
#include "platform/own_files.h"

namespace yx::exe {

// One migration at a time for the user: the lock of the backups folder, waited for up to
// seconds while another yxmigrate.exe holds it (told on err). Nothing, with status set to
// kExitPrefixBusy (still held when the wait ran out, its holder named) or kExitPrefix, and
// the failure told through err.
std::unique_ptr<IOwnLock> TakeRunLock(IOwnFiles& own, const std::u16string& folder,
                                      std::uint32_t seconds, const command::ErrorOutput& err,
                                      command::ITextOutput& errText, int* status);

}  // namespace yx::exe
