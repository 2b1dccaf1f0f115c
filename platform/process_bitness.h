#pragma once

namespace yx {

// Which registry a process sees: a 64-bit process sees the machine's keys as stored; a 32-bit
// process on a 64-bit system finds HKEY_LOCAL_MACHINE\Software\... below
// Software\Wow6432Node\..., as Wine and Windows redirect it.
enum class ProcessBitness { k64, k32 };

}  // namespace yx
