# libFuzzer target of serialiser image loading (included from this
# directory's CMakeLists.txt). Built with clang++ whatever compiler builds the
# rest, and run as a test for a bounded number of runs from a fixed seed. Each
# run starts from the seed images in tpl_corpus/ and writes the inputs it finds
# into a scratch corpus that is emptied first, so a run is repeatable.
find_program(VRX_CLANGXX NAMES clang++ clang++-14)
if(NOT VRX_CLANGXX)
  message(STATUS "clang++ not found: the fuzz test of serialiser loading is skipped")
  return()
endif()

set(VRX_FUZZ_RUNS 20000 CACHE STRING "Runs of each fuzz target under ctest")

set(tpl_fuzz ${CMAKE_CURRENT_BINARY_DIR}/tpl_load_fuzz)
add_custom_command(OUTPUT ${tpl_fuzz}
  COMMAND ${VRX_CLANGXX} -std=c++17 -g -O1 -Wall -Wextra -ffp-contract=off
          -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -DVRX_WINDOWS_BUILD=0 ${VRX_RUNTIME_INCLUDE_FLAGS}
          ${PROJECT_SOURCE_DIR}/source/fmi/tpl.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tpl_load_fuzz.cpp -o ${tpl_fuzz}
  DEPENDS ${PROJECT_SOURCE_DIR}/source/fmi/tpl.cpp ${PROJECT_SOURCE_DIR}/source/fmi/tpl.h
          ${CMAKE_CURRENT_SOURCE_DIR}/tpl_load_fuzz.cpp
  COMMENT "Building fuzz target tpl_load_fuzz"
  VERBATIM)
add_custom_target(fuzz_tpl_load ALL DEPENDS ${tpl_fuzz})

set(tpl_scratch ${CMAKE_CURRENT_BINARY_DIR}/tpl_corpus_found)
add_test(NAME fuzz.tpl_load
  COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$2\" -runs=$3 -seed=1 -artifact_prefix=\"$1/\" \"$1\" \"$4\""
          sh ${tpl_scratch} ${tpl_fuzz} ${VRX_FUZZ_RUNS} ${CMAKE_CURRENT_SOURCE_DIR}/tpl_corpus)
set_tests_properties(fuzz.tpl_load PROPERTIES LABELS "fuzz" TIMEOUT 600)
