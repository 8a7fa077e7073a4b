# Windows builds of the units, cross-compiled with mingw-w64 from this same
# tree. Two sides:
#
# - The normal Linux build drives one build per Windows architecture as an
#   ExternalProject of this tree (vrx_drive_windows_builds, below) and checks
#   and runs their results; the sanitizer build skips them.
# - A tree configured with cmake/toolchain-<arch>.cmake (WIN32) builds the
#   runtime's Windows flavour and the units of that architecture
#   (vrx_windows_dependencies before the runtime, vrx_windows_targets after the
#   models).

# Units built per architecture. 32-bit: the deliverables engine, pardo and
# brisa (packaged, link-checked, never run here). 64-bit: velm (packaged) and,
# for the tests only, x86_64 twins of the 32-bit units and the test model. A
# unit named here that has no folder yet is simply not built.
set(VRX_WINDOWS_UNITS_x86_64 velm engine pardo brisa testmodelwin)
set(VRX_WINDOWS_UNITS_i686 engine pardo brisa)
# Which build goes into the archives: binaries/win64 and binaries/win32.
set(VRX_WINDOWS_PACKAGED_x86_64 velm)
set(VRX_WINDOWS_PACKAGED_i686 engine pardo brisa)

# ---------------------------------------------------------------- cross side

# The static libraries of the dependency cache's part for the architecture
# (tools/deps.sh) stand in for the Debian packages of the Linux build. zlib
# and matio stay out: the units call none of their functions.
macro(vrx_windows_dependencies)
  find_package(Threads REQUIRED)
  if(NOT VRX_DEPS)
    message(FATAL_ERROR "VRX_DEPS is not set (the dependency cache that tools/deps.sh builds)")
  endif()
  set(deps ${VRX_DEPS}/${CMAKE_SYSTEM_PROCESSOR})
  add_library(vrx_sundials INTERFACE)
  target_include_directories(vrx_sundials INTERFACE ${deps}/include)
  target_link_libraries(vrx_sundials INTERFACE ${deps}/lib/libsundials_cvode.a
    ${deps}/lib/libsundials_nvecserial.a ${deps}/lib/libsundials_sunmatrixdense.a
    ${deps}/lib/libsundials_sunlinsoldense.a)
  add_library(vrx_f2c INTERFACE)
  target_include_directories(vrx_f2c INTERFACE ${deps}/include)
  target_link_libraries(vrx_f2c INTERFACE ${deps}/lib/libf2c.a)
  add_library(vrx_matio INTERFACE)
  add_library(ZLIB::ZLIB INTERFACE IMPORTED)
  # LAPACK and BLAS are Fortran: their runtime is linked statically as well.
  set(LAPACK_LIBRARIES ${deps}/lib/liblapack.a)
  set(BLAS_LIBRARIES ${deps}/lib/libblas.a gfortran quadmath)
endmacro()

# The test model (fixture) and the host side of the tests run under wine.
function(vrx_windows_targets)
  set(units ${VRX_WINDOWS_UNITS_${CMAKE_SYSTEM_PROCESSOR}})
  if("testmodelwin" IN_LIST units)
    vrx_add_unit(NAME testmodelwin BUILD windows
                 SOURCES ${PROJECT_SOURCE_DIR}/tests/fixtures/testmodel/testmodel.cpp ${VRX_FMI2_EXPORTS_SOURCE})
  endif()
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/windows ${CMAKE_BINARY_DIR}/tools/windows)
  endif()
endfunction()

# ---------------------------------------------------------------- Linux side

function(vrx_drive_windows_builds)
  if(VRX_SANITIZE OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  option(VRX_WINDOWS "Cross-build and test the Windows units" ON)
  if(NOT VRX_WINDOWS)
    return()
  endif()
  # The dependency cache (cmake/Dependencies.cmake) has one part per
  # architecture.
  find_program(VRX_MINGW64_CXX x86_64-w64-mingw32-g++-posix)
  find_program(VRX_MINGW32_CXX i686-w64-mingw32-g++-posix)
  if(NOT VRX_MINGW64_CXX OR NOT VRX_MINGW32_CXX OR NOT EXISTS ${VRX_DEPS}/x86_64/stamp
     OR NOT EXISTS ${VRX_DEPS}/i686/stamp)
    message(WARNING "mingw-w64 or the Windows dependencies are missing (tools/setup.sh): no Windows units")
    return()
  endif()

  include(ExternalProject)
  foreach(arch x86_64 i686)
    set(dir ${CMAKE_BINARY_DIR}/windows-${arch})
    set(dlls "")
    foreach(unit ${VRX_WINDOWS_UNITS_${arch}})
      if(unit STREQUAL "testmodelwin" OR EXISTS ${PROJECT_SOURCE_DIR}/models/${unit}/CMakeLists.txt)
        list(APPEND dlls ${dir}/units/${unit}.dll)
      endif()
    endforeach()
    ExternalProject_Add(windows_${arch}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${dir}
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                 -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-${arch}.cmake
                 -DVRX_DEPS=${VRX_DEPS}
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${dlls}
      INSTALL_COMMAND ""
      USES_TERMINAL_BUILD ON)
    set(VRX_WINDOWS_DIR_${arch} ${dir} PARENT_SCOPE)
    set(VRX_WINDOWS_DIR_${arch} ${dir})
  endforeach()

  set(VRX_WINDOWS_ENABLED ON PARENT_SCOPE)

  # Every DLL: its machine, exactly the 44 undecorated exports, and imports
  # from system libraries only.
  foreach(arch x86_64 i686)
    foreach(unit ${VRX_WINDOWS_UNITS_${arch}})
      if(unit STREQUAL "testmodelwin" OR EXISTS ${PROJECT_SOURCE_DIR}/models/${unit}/CMakeLists.txt)
        add_test(NAME windows.dll.${arch}.${unit}
                 COMMAND ${PROJECT_SOURCE_DIR}/tools/windows/check_dll.sh
                         ${VRX_WINDOWS_DIR_${arch}}/units/${unit}.dll ${arch})
        set_tests_properties(windows.dll.${arch}.${unit} PROPERTIES LABELS "windows")
      endif()
    endforeach()
  endforeach()

  # Under wine64: one prefix per build tree, made by a fixture; the cleanup
  # ends its server. 32-bit code cannot run on these machines: the x86_64
  # twins of the 32-bit units run instead.
  find_program(VRX_WINESERVER wineserver)
  if(NOT VRX_WINESERVER)
    message(WARNING "wine is missing (tools/setup.sh): the Windows units are built, not run")
    return()
  endif()
  set(win ${VRX_WINDOWS_DIR_x86_64})
  set(tools ${PROJECT_SOURCE_DIR}/tools/windows)
  set(prefix ${CMAKE_BINARY_DIR}/wineprefix)
  set(work ${CMAKE_BINARY_DIR}/tests/work/windows)
  add_test(NAME windows.wine.prefix COMMAND ${tools}/prefix.sh ${prefix})
  add_test(NAME windows.wine.stop COMMAND ${tools}/prefix.sh --stop ${prefix})
  set_tests_properties(windows.wine.prefix PROPERTIES FIXTURES_SETUP wine LABELS "windows")
  set_tests_properties(windows.wine.stop PROPERTIES FIXTURES_CLEANUP wine LABELS "windows")

  add_test(NAME windows.wine.layer COMMAND ${tools}/wine.sh ${prefix} ${win}/tools/windows/windows_layer_test.exe)
  add_test(NAME windows.wine.host COMMAND ${tools}/wine.sh ${prefix} VRX_WIN_UNIT_DIR=${win}/units
           VRX_WIN_WORK_DIR=${work}/host VRX_WIN_FMU_DIR=${CMAKE_BINARY_DIR}/fmu
           ${win}/tools/windows/windows_wine_test.exe)
  set_tests_properties(windows.wine.layer windows.wine.host PROPERTIES FIXTURES_REQUIRED wine LABELS "windows")

  # Agreement of each x86_64 DLL with its Linux library on the same run, in
  # both interface types (each integrated with CVODE at the simulator's
  # default tolerance): within ten times the integration tolerance. Each row:
  # unit, horizon and step. brisa's start transient costs CVODE many steps,
  # so its run is short.
  set(runs velm 10 0.1 engine 10 0.1 pardo 10 0.1 brisa 0.01 0.005)
  while(runs)
    list(POP_FRONT runs unit stop h)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/models/${unit}/CMakeLists.txt)
      continue()
    endif()
    set(tolerance 1e-4)
    foreach(kind cs me)
      add_test(NAME windows.agree.${unit}.${kind}
               COMMAND ${tools}/agree.sh ${prefix} $<TARGET_FILE:simulate> ${win}/tools/windows/simulate.exe
                       ${CMAKE_BINARY_DIR}/fmu/${unit} ${win}/units/${unit}.dll ${work}/agree-${unit}-${kind}
                       ${kind} ${stop} ${h} ${tolerance})
      set_tests_properties(windows.agree.${unit}.${kind} PROPERTIES FIXTURES_REQUIRED wine LABELS "windows")
    endforeach()
  endwhile()
endfunction()
