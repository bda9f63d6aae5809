# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads: std::thread and
# std::mutex need them). The libraries built by scripts/windows/deps live in a prefix outside the
# checkout; pass it as -DORV_WINDOWS_PREFIX=<dir> or in the environment variable of the same name.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORV_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ORV_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORV_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT ORV_WINDOWS_PREFIX AND DEFINED ENV{ORV_WINDOWS_PREFIX})
  set(ORV_WINDOWS_PREFIX "$ENV{ORV_WINDOWS_PREFIX}")
endif()
set(ORV_WINDOWS_PREFIX "${ORV_WINDOWS_PREFIX}" CACHE PATH "Prefix of the cross-built Windows libraries")
# try_compile projects get a fresh cache: hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORV_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ORV_MINGW_TRIPLET})
if(ORV_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${ORV_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${ORV_WINDOWS_PREFIX}")
endif()
# Host tools (moc, rcc, uic, lrelease) come from the build machine; everything linked comes from
# the sysroot or the prefix, never from /usr.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static Qt for Windows uses Debian's native Qt for its build tools.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# The program ships as one executable: zlib (needed by curl and libarchive) is linked statically,
# so FindZLIB must take libz.a over the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# pkg-config must not hand out the build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${ORV_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
