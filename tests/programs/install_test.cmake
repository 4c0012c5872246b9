# `cmake --install` puts both programs into PREFIX/bin, and the installed
# optimal-tax writes the golden file; the Python package goes into the
# interpreter's site-packages under PREFIX, and imports from there.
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
if(PYTHON)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${SCRATCH}/prefix/${PYTHON_SITE}"
            "${PYTHON}" -c "import optimal_tax as ot; print(len(ot.keys()), ot.__file__)"
    OUTPUT_VARIABLE imported RESULT_VARIABLE python_ran)
  if(NOT python_ran EQUAL 0 OR NOT imported MATCHES "${SCRATCH}/prefix/")
    message(FATAL_ERROR "the installed package does not import from the prefix: ${imported}")
  endif()
endif()
file(REMOVE_RECURSE "${SCRATCH}")
