# Cross-build for 64-bit Windows with Debian's mingw-w64 (the posix-thread variant, which has
# std::thread). Used as CMAKE_TOOLCHAIN_FILE by the Makefile's build/windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUOLLA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUOLLA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUOLLA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUOLLA_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QUOLLA_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUOLLA_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${QUOLLA_MINGW_TRIPLET}-objcopy CACHE FILEPATH "")

# Only the cross tree's own libraries and headers; the build machine's programs.
set(CMAKE_FIND_ROOT_PATH /usr/${QUOLLA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program runs under wine: test discovery and ctest go through this wrapper.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
