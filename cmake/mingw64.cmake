# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model, which
# GCC 12 needs for std::thread). The libraries built for Windows sit in the prefix
# named by the environment variable WIN_DEPS, so that CMake's own compile checks
# find them too. Everything is linked statically: kest.exe needs no DLL beyond the
# ones every Windows has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER   x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $ENV{WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must report the libraries a static libqpdf needs (zlib, libjpeg), and
# must look only at the Windows prefixes, never at the build machine's .pc files.
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments to supply to pkg-config")
set(ENV{PKG_CONFIG_LIBDIR} "$ENV{WIN_DEPS}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Static archives only. The platform files reset the library suffixes after this
# file is read, so the choice is made again once the project has started.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw64-static.cmake)
