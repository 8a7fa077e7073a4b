# libFuzzer targets of serialised instance images (included from this
# directory's CMakeLists.txt): the units' state images (the FMI layer's state
# functions on the test model) and the kernel's instance-state images (the
# kernel's state services on its test block). The image code and the
# serialiser are compiled with clang++ and the sanitizers, the fixture with
# them; the rest of the runtime comes from the ordinary (uninstrumented) Linux
# runtime library, so the targets are built only without VRX_SANITIZE (two
# sanitizer runtimes do not mix). Each runs as a test for a bounded number of
# runs from a fixed seed; the inputs are edits to a good image made at
# start-up (image_edits.h), so no seed corpus is needed.
find_program(VRX_CLANGXX NAMES clang++ clang++-14)
if(NOT VRX_CLANGXX OR VRX_SANITIZE)
  message(STATUS "fuzz tests of state images skipped (needs clang++, no VRX_SANITIZE)")
  return()
endif()

set(src ${PROJECT_SOURCE_DIR}/source)

# vrx_image_fuzz(<name> RUNS <n> SOURCES <files> HEADERS <files> [INCLUDES <dirs>])
function(vrx_image_fuzz name)
  cmake_parse_arguments(F "" "RUNS" "SOURCES;HEADERS;INCLUDES" ${ARGN})
  set(binary ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzz)
  list(TRANSFORM F_INCLUDES PREPEND -I OUTPUT_VARIABLE include_flags)
  set(sources ${CMAKE_CURRENT_SOURCE_DIR}/${name}_fuzz.cpp ${F_SOURCES} ${src}/fmi/tpl.cpp)
  add_custom_command(OUTPUT ${binary}
    COMMAND ${VRX_CLANGXX} -std=c++17 -g -O1 -Wall -Wextra -ffp-contract=off
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -DVRX_WINDOWS_BUILD=0 ${VRX_RUNTIME_INCLUDE_FLAGS} ${include_flags}
            -I${SUNDIALS_INCLUDE_DIR} -I${MATIO_INCLUDE_DIR} -I${F2C_INCLUDE_DIR}
            ${sources}
            -Wl,--start-group $<TARGET_FILE:vrxrt_linux> $<TARGET_FILE:vrx_modelica_ext> -Wl,--end-group
            ${SUNDIALS_CVODE_LIB} ${SUNDIALS_NVECSERIAL_LIB} ${SUNDIALS_SUNMATDENSE_LIB}
            ${SUNDIALS_SUNLINSOLDENSE_LIB} ${MATIO_LIB} ${F2C_LIB} ${LAPACK_LIBRARIES}
            ${BLAS_LIBRARIES} ${ZLIB_LIBRARIES} -lpthread -lm -ldl
            -o ${binary}
    DEPENDS ${sources} ${F_HEADERS} ${CMAKE_CURRENT_SOURCE_DIR}/image_edits.h ${src}/fmi/tpl.h
            vrxrt_linux vrx_modelica_ext
    COMMENT "Building fuzz target ${name}_fuzz"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(fuzz_${name} ALL DEPENDS ${binary})
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus_found)
  add_test(NAME fuzz.${name}
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$2\" -runs=$3 -seed=1 -max_len=256 -artifact_prefix=\"$1/\" \"$1\""
            sh ${scratch} ${binary} ${F_RUNS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz" TIMEOUT 600)
endfunction()

# Every run copies an image of the whole instance data (about 800 kB for the
# test model), so this target runs fewer inputs than the file readers.
set(VRX_STATE_FUZZ_RUNS 3000 CACHE STRING "Runs of the state deserialisation fuzz target under ctest")
vrx_image_fuzz(state_load RUNS ${VRX_STATE_FUZZ_RUNS}
  SOURCES ${src}/fmi/fmiStateFunctions_int.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/testmodel/testmodel.cpp
  HEADERS ${src}/fmi/fmiStateFunctions_int.h)

# A kernel image carries the delay buffers and the template (about a
# megabyte), so this target runs fewer still.
set(VRX_KERNEL_STATE_FUZZ_RUNS 500 CACHE STRING "Runs of the kernel state image fuzz target under ctest")
vrx_image_fuzz(kernel_state_load RUNS ${VRX_KERNEL_STATE_FUZZ_RUNS}
  SOURCES ${src}/kernel/kxstate.cpp ${PROJECT_SOURCE_DIR}/tests/fixtures/kernelblock/kernelblock.cpp
  HEADERS ${src}/kernel/kxstate.h
  INCLUDES ${PROJECT_SOURCE_DIR}/tests/fixtures/kernelblock)
