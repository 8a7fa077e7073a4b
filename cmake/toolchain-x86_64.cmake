# 64-bit Windows (velm, and the x86_64 twins of the 32-bit units for tests).
set(VRX_MINGW_ARCH x86_64)
set(VRX_MINGW_ARCH_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
