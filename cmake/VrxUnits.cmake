# vrx_add_unit(NAME <model identifier> BUILD linux|windows SOURCES ... [LIBS ...])
#
# A model unit is a shared library named after its model identifier that
# exports exactly the 44 fmi2 functions, each with an ELF symbol version named
# after the identifier; everything else, the runtime included, stays local.
# In a Windows cross build it is a DLL exporting the same 44 names.
set(VRX_FMI2_EXPORTS
  fmi2GetTypesPlatform fmi2GetVersion fmi2SetDebugLogging fmi2Instantiate
  fmi2FreeInstance fmi2SetupExperiment fmi2EnterInitializationMode
  fmi2ExitInitializationMode fmi2Terminate fmi2Reset fmi2GetReal fmi2GetInteger
  fmi2GetBoolean fmi2GetString fmi2SetReal fmi2SetInteger fmi2SetBoolean
  fmi2SetString fmi2GetFMUstate fmi2SetFMUstate fmi2FreeFMUstate
  fmi2SerializedFMUstateSize fmi2SerializeFMUstate fmi2DeSerializeFMUstate
  fmi2GetDirectionalDerivative fmi2EnterEventMode fmi2NewDiscreteStates
  fmi2EnterContinuousTimeMode fmi2CompletedIntegratorStep fmi2SetTime
  fmi2SetContinuousStates fmi2GetDerivatives fmi2GetEventIndicators
  fmi2GetContinuousStates fmi2GetNominalsOfContinuousStates
  fmi2SetRealInputDerivatives fmi2GetRealOutputDerivatives fmi2DoStep
  fmi2CancelStep fmi2GetStatus fmi2GetRealStatus fmi2GetIntegerStatus
  fmi2GetBooleanStatus fmi2GetStringStatus)
set(VRX_FMI2_EXPORTS ${VRX_FMI2_EXPORTS} CACHE INTERNAL "the 44 FMI 2.0 exports")

set(VRX_UNIT_DIR ${CMAKE_BINARY_DIR}/units)

# Links a target with one flavour of the runtime and the external-function
# library, which call each other.
function(vrx_link_runtime target build)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,vrxrt_${build},vrx_modelica_ext>")
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:vrxrt_${build},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:vrxrt_${build},INTERFACE_COMPILE_DEFINITIONS>)
  target_link_libraries(${target} PRIVATE $<TARGET_PROPERTY:vrxrt_${build},INTERFACE_LINK_LIBRARIES>)
endfunction()

# Whether a Windows cross build (cmake/VrxWindows.cmake) builds the unit or
# model code <name> of flavour <build>: only Windows-flavoured code of the
# units listed for the target architecture.
function(vrx_windows_skips name build out)
  set(skip OFF)
  if(WIN32 AND (NOT build STREQUAL "windows" OR NOT name IN_LIST VRX_WINDOWS_UNITS_${CMAKE_SYSTEM_PROCESSOR}))
    set(skip ON)
  endif()
  set(${out} ${skip} PARENT_SCOPE)
endfunction()

function(vrx_add_unit)
  cmake_parse_arguments(U "" "NAME;BUILD" "SOURCES;LIBS" ${ARGN})
  if(NOT U_BUILD MATCHES "^(linux|windows)$")
    message(FATAL_ERROR "vrx_add_unit(${U_NAME}): BUILD must be linux or windows")
  endif()
  vrx_windows_skips(${U_NAME} ${U_BUILD} skip)
  if(skip)
    return()
  endif()
  add_library(${U_NAME} SHARED ${U_SOURCES})
  set_target_properties(${U_NAME} PROPERTIES PREFIX "" OUTPUT_NAME ${U_NAME}
                        LIBRARY_OUTPUT_DIRECTORY ${VRX_UNIT_DIR} RUNTIME_OUTPUT_DIRECTORY ${VRX_UNIT_DIR})
  target_link_libraries(${U_NAME} PRIVATE ${U_LIBS})
  vrx_link_runtime(${U_NAME} ${U_BUILD})

  if(WIN32)
    # The 44 names, undecorated and unversioned (cdecl: no underscore, no
    # @N), from a module-definition file; nothing else is exported. The
    # library entry is the platform layer's DllMain, linked from its object
    # rather than found in an archive, so mingw's default one never stands in.
    list(JOIN VRX_FMI2_EXPORTS "\n  " names)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${U_NAME}.def)
    file(WRITE ${def} "LIBRARY ${U_NAME}.dll\nEXPORTS\n  ${names}\n")
    target_sources(${U_NAME} PRIVATE ${def} $<TARGET_OBJECTS:vrx_windows_entry>)
    target_link_options(${U_NAME} PRIVATE "-Wl,--no-undefined" "-Wl,--exclude-all-symbols")
    set_property(GLOBAL APPEND PROPERTY VRX_UNITS ${U_NAME})
    return()
  endif()

  vrx_export_fmi2(${U_NAME} ${U_NAME})
  set_property(GLOBAL APPEND PROPERTY VRX_UNITS ${U_NAME})

  if(U_NAME IN_LIST VRX_BENCH_UNITS)
    # The benchmark's twin, build/bench/<unit>.so: the same unit, but with
    # SUNDIALS as shared libraries, whose entries the benchmark's timing
    # wrappers can stand in for. Never packaged.
    add_library(${U_NAME}_bench SHARED ${U_SOURCES})
    set_target_properties(${U_NAME}_bench PROPERTIES PREFIX "" OUTPUT_NAME ${U_NAME}
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench VRX_SUNDIALS_SHARED ON)
    target_link_libraries(${U_NAME}_bench PRIVATE ${U_LIBS})
    vrx_link_runtime(${U_NAME}_bench ${U_BUILD})
    vrx_export_fmi2(${U_NAME}_bench ${U_NAME})
  endif()
endfunction()

# A Linux unit's library <target> exports the 44 fmi2 functions alone, each
# with the ELF symbol version <name>; the runtime and the libraries linked in
# stay local.
function(vrx_export_fmi2 target name)
  list(JOIN VRX_FMI2_EXPORTS ";\n    " globals)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${map} "${name} {\n  global:\n    ${globals};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map}" "-Wl,--exclude-libs,ALL")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  if(NOT VRX_SANITIZE)
    # Under the sanitizers the runtime's symbols come from the host executable.
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
endfunction()

# vrx_add_model(NAME <name> BUILD linux|windows SOURCES ...)
#
# Model code compiled once as an object library <name>_model against one
# flavour of the runtime. A unit takes its objects ($<TARGET_OBJECTS:...>);
# tests/models/<name>/*_test.cpp call its functions directly. Shared model
# code under models/common/<name>/ uses the same form for its own tests, and
# each unit that carries it lists its sources again.
function(vrx_add_model)
  cmake_parse_arguments(M "" "NAME;BUILD" "SOURCES" ${ARGN})
  if(NOT M_BUILD MATCHES "^(linux|windows)$")
    message(FATAL_ERROR "vrx_add_model(${M_NAME}): BUILD must be linux or windows")
  endif()
  vrx_windows_skips(${M_NAME} ${M_BUILD} skip)
  if(skip)
    return()
  endif()
  add_library(${M_NAME}_model OBJECT ${M_SOURCES})
  set_target_properties(${M_NAME}_model PROPERTIES POSITION_INDEPENDENT_CODE ON
                        VRX_BUILD ${M_BUILD})
  target_include_directories(${M_NAME}_model PRIVATE
    $<TARGET_PROPERTY:vrxrt_${M_BUILD},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(${M_NAME}_model PRIVATE
    $<TARGET_PROPERTY:vrxrt_${M_BUILD},INTERFACE_COMPILE_DEFINITIONS>)
  set_property(GLOBAL APPEND PROPERTY VRX_MODELS ${M_NAME})
endfunction()
