# The fuzz targets in a build with OPL_FUZZ_TARGETS=ON (./test's): build-fuzz/
# is configured with clang and OPL_FUZZ=ON and brought up to date with
# everything else, and ctest runs each target once over every input of its
# corpus (fuzz/corpus/<name>/): a regression run, no time-based fuzzing.
# Without clang the targets are skipped.
find_program(OPL_CLANG clang)
find_program(OPL_CLANGXX clang++)
if(NOT OPL_CLANG OR NOT OPL_CLANGXX OR OPL_SANITIZE)
  if(NOT OPL_SANITIZE)
    message(STATUS "clang not found: fuzz targets and their corpus runs are skipped")
  endif()
  return()
endif()

include(ExternalProject)
set(OPL_FUZZ_DIR ${CMAKE_SOURCE_DIR}/build-fuzz)
ExternalProject_Add(fuzzers
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${OPL_FUZZ_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/fuzzers
  CMAKE_ARGS -DOPL_FUZZ=ON -DCMAKE_C_COMPILER=${OPL_CLANG} -DCMAKE_CXX_COMPILER=${OPL_CLANGXX}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOPL_WERROR=${OPL_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${OPL_FUZZ_DIR} --target regexp_fuzzer config_fuzzer
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

foreach(name regexp config)
  add_test(NAME fuzz_${name}_corpus
           COMMAND sh -c "exec \"$0\" \"$1\"/*" ${OPL_FUZZ_DIR}/fuzz/${name}_fuzzer
                   ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz_${name}_corpus PROPERTIES TIMEOUT 300)
endforeach()
