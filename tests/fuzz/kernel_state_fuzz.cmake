# libFuzzer target of the kernel's instance-state images (included from this
# directory's CMakeLists.txt). The kernel's state services and the serialiser
# are compiled with clang++ and the sanitizers, the kernel's test block with
# them; the rest of the runtime comes from the ordinary Linux runtime library,
# so the target is built only without VRX_SANITIZE. Run as a test for a
# bounded number of runs from a fixed seed; the inputs are edits to a good
# image made at start-up.
find_program(VRX_CLANGXX NAMES clang++ clang++-14)
if(NOT VRX_CLANGXX OR VRX_SANITIZE)
  message(STATUS "fuzz test of kernel state images skipped (needs clang++, no VRX_SANITIZE)")
  return()
endif()

# Every run copies an image of about a megabyte (the delay buffers and the
# template), so this target runs few inputs.
set(VRX_KERNEL_STATE_FUZZ_RUNS 500 CACHE STRING "Runs of the kernel state image fuzz target under ctest")
set(src ${PROJECT_SOURCE_DIR}/source)
set(kernel_state_fuzz ${CMAKE_CURRENT_BINARY_DIR}/kernel_state_load_fuzz)
set(kernel_state_fuzz_sources ${CMAKE_CURRENT_SOURCE_DIR}/kernel_state_load_fuzz.cpp
    ${src}/kernel/kxstate.cpp ${src}/fmi/tpl.cpp
    ${PROJECT_SOURCE_DIR}/tests/fixtures/kernelblock/kernelblock.cpp)
add_custom_command(OUTPUT ${kernel_state_fuzz}
  COMMAND ${VRX_CLANGXX} -std=c++17 -g -O1 -Wall -Wextra -ffp-contract=off
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -DVRX_WINDOWS_BUILD=0 ${VRX_RUNTIME_INCLUDE_FLAGS}
          -I${PROJECT_SOURCE_DIR}/tests/fixtures/kernelblock
          -I${SUNDIALS_INCLUDE_DIR} -I${MATIO_INCLUDE_DIR} -I${F2C_INCLUDE_DIR}
          ${kernel_state_fuzz_sources}
          -Wl,--start-group $<TARGET_FILE:vrxrt_linux> $<TARGET_FILE:vrx_modelica_ext> -Wl,--end-group
          ${SUNDIALS_CVODE_LIB} ${SUNDIALS_NVECSERIAL_LIB} ${SUNDIALS_SUNMATDENSE_LIB}
          ${SUNDIALS_SUNLINSOLDENSE_LIB} ${MATIO_LIB} ${F2C_LIB} ${LAPACK_LIBRARIES}
          ${BLAS_LIBRARIES} ${ZLIB_LIBRARIES} -lpthread -lm -ldl
          -o ${kernel_state_fuzz}
  DEPENDS ${kernel_state_fuzz_sources} ${src}/kernel/kxstate.h ${src}/fmi/tpl.h vrxrt_linux
          vrx_modelica_ext
  COMMENT "Building fuzz target kernel_state_load_fuzz"
  COMMAND_EXPAND_LISTS
  VERBATIM)
add_custom_target(fuzz_kernel_state_load ALL DEPENDS ${kernel_state_fuzz})

set(kernel_state_scratch ${CMAKE_CURRENT_BINARY_DIR}/kernel_state_corpus_found)
add_test(NAME fuzz.kernel_state_load
  COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$2\" -runs=$3 -seed=1 -max_len=256 -artifact_prefix=\"$1/\" \"$1\""
          sh ${kernel_state_scratch} ${kernel_state_fuzz} ${VRX_KERNEL_STATE_FUZZ_RUNS})
set_tests_properties(fuzz.kernel_state_load PROPERTIES LABELS "fuzz" TIMEOUT 600)
