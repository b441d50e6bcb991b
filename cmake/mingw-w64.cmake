# Cross-compiling for 64-bit Windows with Debian's MinGW-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#         [-DQUORVEL_WX_PREFIX=<wxWidgets for Windows>]
# (tools/build-windows does it all for the window program and its installer).
# The -posix compilers are preferred: they give the C++ thread library
# (std::thread, std::mutex) that the -win32 ones of GCC 12 lack.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quorvel_mingw x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${quorvel_mingw}-gcc-posix ${quorvel_mingw}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${quorvel_mingw}-g++-posix ${quorvel_mingw}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${quorvel_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${quorvel_mingw})
# wxWidgets for Windows, as tools/wx-msw builds it (-DQUORVEL_WX_PREFIX=<the
# folder it prints>): FindwxWidgets looks for wx-config below the find roots only.
if(QUORVEL_WX_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${QUORVEL_WX_PREFIX})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_WX_PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that need no MinGW DLL beside them (they run as they are under Wine).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(quorvel_wine NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(quorvel_wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${quorvel_wine})
endif()
