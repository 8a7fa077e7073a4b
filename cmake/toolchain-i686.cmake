# 32-bit Windows (brisa, engine, pardo). SSE2 doubles instead of the x87
# stack: the same arithmetic as the x86_64 twins the tests run.
set(VRX_MINGW_ARCH i686)
set(VRX_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
