# Cross build of the Windows world with Debian's MinGW-w64 (x86_64), run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(YX_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model: the win32 one has no std::thread or std::mutex, which GoogleTest needs.
set(CMAKE_C_COMPILER ${YX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${YX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${YX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${YX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(YX_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${YX_WINE})
