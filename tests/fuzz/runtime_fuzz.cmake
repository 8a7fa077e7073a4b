# libFuzzer targets of what the runtime reads back (included from this
# directory's CMakeLists.txt): the units' state images (the FMI layer's state
# functions on the test model), the kernel's instance-state images (the
# kernel's state services on its test block), and the kernel's own files (its
# input file and its shared-parameter file). The code under test is compiled
# with clang++ and the sanitizers, the fixture with it; the rest of the runtime
# comes from the ordinary (uninstrumented) Linux runtime library, so the
# targets are built only without VRX_SANITIZE (two sanitizer runtimes do not
# mix). Each runs as a test for a bounded number of runs from a fixed seed.
# The image targets fuzz edits to a good image made at start-up
# (image_edits.h) and need no seed corpus; the file targets start from theirs.
find_program(VRX_CLANGXX NAMES clang++ clang++-14)
if(NOT VRX_CLANGXX OR VRX_SANITIZE)
  message(STATUS "fuzz tests against the runtime library skipped (need clang++, no VRX_SANITIZE)")
  return()
endif()

set(src ${PROJECT_SOURCE_DIR}/source)

# vrx_runtime_fuzz(<name> RUNS <n> SOURCES <files> HEADERS <files> [INCLUDES <dirs>]
#                  [MAX_LEN <bytes>] [CORPUS <seed directory>])
function(vrx_runtime_fuzz name)
  cmake_parse_arguments(F "" "RUNS;MAX_LEN;CORPUS" "SOURCES;HEADERS;INCLUDES" ${ARGN})
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 256)
  endif()
  set(binary ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzz)
  list(TRANSFORM F_INCLUDES PREPEND -I OUTPUT_VARIABLE include_flags)
  set(sources ${CMAKE_CURRENT_SOURCE_DIR}/${name}_fuzz.cpp ${F_SOURCES})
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
    DEPENDS ${sources} ${F_HEADERS} vrxrt_linux vrx_modelica_ext
    COMMENT "Building fuzz target ${name}_fuzz"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(fuzz_${name} ALL DEPENDS ${binary})
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus_found)
  add_test(NAME fuzz.${name}
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && cd \"$1\" && exec \"$2\" -runs=$3 -seed=1 -max_len=$4 -artifact_prefix=\"$1/\" \"$1\" $5"
            sh ${scratch} ${binary} ${F_RUNS} ${F_MAX_LEN} ${F_CORPUS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz" TIMEOUT 600)
endfunction()

# Every run copies an image of the whole instance data (about 800 kB for the
# test model), so this target runs fewer inputs than the file readers.
set(VRX_STATE_FUZZ_RUNS 3000 CACHE STRING "Runs of the state deserialisation fuzz target under ctest")
set(image_headers ${CMAKE_CURRENT_SOURCE_DIR}/image_edits.h ${src}/fmi/tpl.h)
vrx_runtime_fuzz(state_load RUNS ${VRX_STATE_FUZZ_RUNS}
  SOURCES ${src}/fmi/fmiStateFunctions_int.cpp ${src}/fmi/tpl.cpp
          ${PROJECT_SOURCE_DIR}/tests/fixtures/testmodel/testmodel.cpp
  HEADERS ${src}/fmi/fmiStateFunctions_int.h ${image_headers})

# A kernel image carries the delay buffers and the template (about a
# megabyte), so this target runs fewer still.
set(VRX_KERNEL_STATE_FUZZ_RUNS 500 CACHE STRING "Runs of the kernel state image fuzz target under ctest")
vrx_runtime_fuzz(kernel_state_load RUNS ${VRX_KERNEL_STATE_FUZZ_RUNS}
  SOURCES ${src}/kernel/kxstate.cpp ${src}/fmi/tpl.cpp
          ${PROJECT_SOURCE_DIR}/tests/fixtures/kernelblock/kernelblock.cpp
  HEADERS ${src}/kernel/kxstate.h ${image_headers}
  INCLUDES ${PROJECT_SOURCE_DIR}/tests/fixtures/kernelblock)

# The kernel's input file (also its final-state and defaults files) and its
# shared-parameter file, with the matrix-file reader they go through.
vrx_runtime_fuzz(kernel_files RUNS ${VRX_FUZZ_RUNS} MAX_LEN 2048 CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/kernel_corpus
  SOURCES ${src}/kernel/acorvsim.cpp ${src}/kernel/ukxshare.cpp ${src}/files/amat.cpp
  HEADERS ${src}/kernel/acorvsim.h ${src}/kernel/ukxshare.h ${src}/files/amat.h)
