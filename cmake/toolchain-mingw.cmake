# Common part of the Windows cross toolchains (toolchain-x86_64.cmake,
# toolchain-i686.cmake), which set VRX_MINGW_ARCH before including this file.
# Debian's mingw-w64 with posix threads (std::thread in the host and tests).
#
# VRX_DEPS: the dependency cache made by tools/deps.sh, whose part per
# architecture holds the cross-built static dependencies (SUNDIALS,
# LAPACK/BLAS, libf2c); taken from the environment (VRX_DEPS, or its former
# name VRX_WINDOWS_DEPS) when not given.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VRX_MINGW_ARCH})
set(triple ${VRX_MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_Fortran_COMPILER ${triple}-gfortran-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "ranlib")

if(NOT VRX_DEPS AND NOT "$ENV{VRX_DEPS}" STREQUAL "")
  set(VRX_DEPS $ENV{VRX_DEPS})
elseif(NOT VRX_DEPS AND NOT "$ENV{VRX_WINDOWS_DEPS}" STREQUAL "")
  set(VRX_DEPS $ENV{VRX_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
if(VRX_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VRX_DEPS}/${VRX_MINGW_ARCH})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# try_compile projects see the same settings
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VRX_MINGW_ARCH VRX_DEPS)

# The C library's printf and scanf family with C99 formats (%lld, %zu, %a)
# instead of msvcrt's.
set(flags "-D__USE_MINGW_ANSI_STDIO=1 ${VRX_MINGW_ARCH_FLAGS}")
set(CMAKE_C_FLAGS_INIT "${flags}")
set(CMAKE_CXX_FLAGS_INIT "${flags}")
set(CMAKE_Fortran_FLAGS_INIT "${VRX_MINGW_ARCH_FLAGS}")
# The compiler runtimes (libstdc++, libgcc, winpthread, libgfortran) go inside
# each binary: a unit imports system libraries only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
