# libFuzzer target of instance-state deserialisation (included from this
# directory's CMakeLists.txt). The state functions and the serialiser are
# compiled with clang++ and the sanitizers, the test model with them; the rest
# of the runtime comes from the ordinary (uninstrumented) Linux runtime
# library, so the target is built only without VRX_SANITIZE (two sanitizer
# runtimes do not mix). Run as a test for a bounded number of runs from a
# fixed seed; the inputs are edits to a good image made at start-up, so no
# seed corpus is needed.
find_program(VRX_CLANGXX NAMES clang++ clang++-14)
if(NOT VRX_CLANGXX OR VRX_SANITIZE)
  message(STATUS "fuzz test of state deserialisation skipped (needs clang++, no VRX_SANITIZE)")
  return()
endif()

# Every run copies an image of the whole instance data (about 800 kB for the
# test model), so this target runs fewer inputs than the file readers.
set(VRX_STATE_FUZZ_RUNS 3000 CACHE STRING "Runs of the state deserialisation fuzz target under ctest")
set(src ${PROJECT_SOURCE_DIR}/source)
set(state_fuzz ${CMAKE_CURRENT_BINARY_DIR}/state_load_fuzz)
set(state_fuzz_sources ${CMAKE_CURRENT_SOURCE_DIR}/state_load_fuzz.cpp
    ${src}/fmi/fmiStateFunctions_int.cpp ${src}/fmi/tpl.cpp
    ${PROJECT_SOURCE_DIR}/tests/fixtures/testmodel/testmodel.cpp)
add_custom_command(OUTPUT ${state_fuzz}
  COMMAND ${VRX_CLANGXX} -std=c++17 -g -O1 -Wall -Wextra -ffp-contract=off
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -DVRX_WINDOWS_BUILD=0 ${VRX_RUNTIME_INCLUDE_FLAGS}
          -I${SUNDIALS_INCLUDE_DIR} -I${MATIO_INCLUDE_DIR} -I${F2C_INCLUDE_DIR}
          ${state_fuzz_sources}
          -Wl,--start-group $<TARGET_FILE:vrxrt_linux> $<TARGET_FILE:vrx_modelica_ext> -Wl,--end-group
          ${SUNDIALS_CVODE_LIB} ${SUNDIALS_NVECSERIAL_LIB} ${SUNDIALS_SUNMATDENSE_LIB}
          ${SUNDIALS_SUNLINSOLDENSE_LIB} ${MATIO_LIB} ${F2C_LIB} ${LAPACK_LIBRARIES}
          ${BLAS_LIBRARIES} ${ZLIB_LIBRARIES} -lpthread -lm -ldl
          -o ${state_fuzz}
  DEPENDS ${state_fuzz_sources} ${src}/fmi/fmiStateFunctions_int.h ${src}/fmi/tpl.h vrxrt_linux
          vrx_modelica_ext
  COMMENT "Building fuzz target state_load_fuzz"
  COMMAND_EXPAND_LISTS
  VERBATIM)
add_custom_target(fuzz_state_load ALL DEPENDS ${state_fuzz})

set(state_scratch ${CMAKE_CURRENT_BINARY_DIR}/state_corpus_found)
add_test(NAME fuzz.state_load
  COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$2\" -runs=$3 -seed=1 -max_len=256 -artifact_prefix=\"$1/\" \"$1\""
          sh ${state_scratch} ${state_fuzz} ${VRX_STATE_FUZZ_RUNS})
set_tests_properties(fuzz.state_load PROPERTIES LABELS "fuzz" TIMEOUT 600)
