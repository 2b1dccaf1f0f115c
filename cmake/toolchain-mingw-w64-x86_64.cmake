# The 64-bit Windows world: the library for a 64-bit ORVIK.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(YX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
