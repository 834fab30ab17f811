# Cross-builds the Windows programs on Debian with mingw-w64 (x86_64, posix threads, so that
# std::thread and std::mutex work) against the target's own zlib (libz-mingw-w64-dev).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static zlib, so the programs run without DLLs beside them.
set(ZLIB_USE_STATIC_LIBS ON)

# Wine runs the tests where a test command is given an emulator.
find_program(QUOBRAN_WINE wine)
if(QUOBRAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUOBRAN_WINE})
endif()
