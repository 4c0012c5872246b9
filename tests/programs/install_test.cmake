# `cmake --install` puts both programs into PREFIX/bin, and the installed
# optimal-tax writes the golden file.
#   cmake -DBUILD_DIR=... -DSCRATCH=... -DGOLDEN=... -P install_test.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/run")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${SCRATCH}/prefix"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
foreach(program optimal-tax optimal-tax-report optimal-tax-optimum)
  if(NOT EXISTS "${SCRATCH}/prefix/bin/${program}")
    message(FATAL_ERROR "${program} is not installed into bin")
  endif()
endforeach()
execute_process(COMMAND "${SCRATCH}/prefix/bin/optimal-tax" WORKING_DIRECTORY "${SCRATCH}/run"
                RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the installed optimal-tax failed: ${ran}")
endif()
file(READ "${SCRATCH}/run/Vandrope(1971).txt" written HEX)
file(READ "${GOLDEN}" golden HEX)
if(NOT written STREQUAL golden)
  message(FATAL_ERROR "the installed optimal-tax wrote another file")
endif()
execute_process(COMMAND "${SCRATCH}/prefix/bin/optimal-tax-report" --version
                OUTPUT_VARIABLE version RESULT_VARIABLE reported)
if(NOT reported EQUAL 0 OR NOT version MATCHES "optimal-tax-report")
  message(FATAL_ERROR "the installed optimal-tax-report does not run: ${version}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
