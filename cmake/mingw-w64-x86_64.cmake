# Cross build for 64-bit Windows with the MinGW-w64 compilers of Debian's g++-mingw-w64-x86-64.
#
# The library uses std::mutex, so it takes the posix thread model
# (x86_64-w64-mingw32-g++-posix, whose runtime is winpthreads); the root CMakeLists.txt links that
# runtime, libgcc and libstdc++ statically into the DLL so it needs nothing beyond Windows itself.
#
# Programs built here run on this machine under Wine: when a Wine loader is found it becomes the
# cross-compiling emulator, so add_test(... COMMAND <target>) runs the .exe through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TABSCATTER_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TABSCATTER_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TABSCATTER_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TABSCATTER_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW-w64 sysroot only; programs from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TABSCATTER_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 package puts the 64-bit loader in /usr/lib/wine; newer Wine has one `wine`
# for both widths.
find_program(TABSCATTER_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
if(TABSCATTER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TABSCATTER_WINE})
endif()
