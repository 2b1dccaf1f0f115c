# The 32-bit Windows world: the library for a 32-bit ORVIK, also in a 64-bit Windows (WoW64).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(YX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
