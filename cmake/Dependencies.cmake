# Numerical and file libraries: from the distribution's packages, but for
# SUNDIALS (below).
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LAPACK REQUIRED)
find_package(BLAS REQUIRED)
find_package(GTest REQUIRED)

# The per-user dependency cache that tools/deps.sh fills (tools/setup.sh
# calls it): $VRX_DEPS, else $VRX_WINDOWS_DEPS (its former name), else
# ~/.cache/vrx-deps. Its part linux/ holds SUNDIALS compiled with optimisation
# from Debian's source package: static and position-independent for every
# target here, so the units carry their CVODE; shared for the benchmark's
# twins of the units (property VRX_SUNDIALS_SHARED), whose SUNDIALS entries
# the benchmark's timing wrappers must be able to stand in for.
if(NOT "$ENV{VRX_DEPS}" STREQUAL "")
  set(VRX_DEPS $ENV{VRX_DEPS})
elseif(NOT "$ENV{VRX_WINDOWS_DEPS}" STREQUAL "")
  set(VRX_DEPS $ENV{VRX_WINDOWS_DEPS})
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(VRX_DEPS $ENV{XDG_CACHE_HOME}/vrx-deps)
else()
  set(VRX_DEPS $ENV{HOME}/.cache/vrx-deps)
endif()
set(sundials ${VRX_DEPS}/linux)
if(NOT EXISTS ${sundials}/stamp)
  message(FATAL_ERROR "${sundials} holds no SUNDIALS build: run tools/setup.sh (or tools/deps.sh linux)")
endif()
set(SUNDIALS_INCLUDE_DIR ${sundials}/include)
set(shared $<BOOL:$<TARGET_PROPERTY:VRX_SUNDIALS_SHARED>>)
add_library(vrx_sundials INTERFACE)
target_include_directories(vrx_sundials INTERFACE ${SUNDIALS_INCLUDE_DIR})
foreach(part CVODE:cvode NVECSERIAL:nvecserial SUNMATDENSE:sunmatrixdense SUNLINSOLDENSE:sunlinsoldense)
  string(REPLACE ":" ";" part ${part})
  list(GET part 0 variable)
  list(GET part 1 name)
  set(SUNDIALS_${variable}_LIB ${sundials}/lib/libsundials_${name}.a)
  set(SUNDIALS_${variable}_SHARED_LIB ${sundials}/lib/libsundials_${name}.so)
  target_link_libraries(vrx_sundials INTERFACE "$<IF:${shared},${SUNDIALS_${variable}_SHARED_LIB},${SUNDIALS_${variable}_LIB}>")
endforeach()

find_path(F2C_INCLUDE_DIR f2c.h REQUIRED)
find_library(F2C_LIB NAMES f2c REQUIRED)
add_library(vrx_f2c INTERFACE)
target_include_directories(vrx_f2c INTERFACE ${F2C_INCLUDE_DIR})
target_link_libraries(vrx_f2c INTERFACE ${F2C_LIB})

find_path(MATIO_INCLUDE_DIR matio.h REQUIRED)
find_library(MATIO_LIB matio REQUIRED)
add_library(vrx_matio INTERFACE)
target_include_directories(vrx_matio INTERFACE ${MATIO_INCLUDE_DIR})
target_link_libraries(vrx_matio INTERFACE ${MATIO_LIB})
