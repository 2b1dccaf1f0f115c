# Cross build of the Windows world with Debian's MinGW-w64, run under Wine. Included by the
# toolchain file of each architecture, which sets YX_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: the win32 one has no std::thread or std::mutex, which GoogleTest needs.
set(CMAKE_C_COMPILER ${YX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${YX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${YX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${YX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine runs both kinds of program in a 64-bit prefix; the 32-bit ones need its
# 32-bit side (wine32).
# Started through scripts/wine-run, which tries again a start Wine's launcher failed.
find_program(YX_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run;${YX_WINE}")
