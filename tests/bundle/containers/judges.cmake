# The readers that judge the Windows container's output, which we did not write: a Python that
# imports pefile (PEFILE_PYTHON) and 7-Zip (SEVEN_ZIP). Included by the tests that use them.
# Debian's python3-pefile serves /usr/bin/python3, which need not be the python3 first on PATH;
# looked for again at each configure until one is found.
if(NOT PEFILE_PYTHON)
  find_program(_path_python3 NAMES python3 NO_CACHE)
  foreach(candidate /usr/bin/python3 ${_path_python3})
    execute_process(COMMAND ${candidate} -c "import pefile"
      RESULT_VARIABLE no_pefile OUTPUT_QUIET ERROR_QUIET)
    if(no_pefile EQUAL 0)
      set(PEFILE_PYTHON ${candidate} CACHE FILEPATH "A Python that imports pefile (python3-pefile)")
      break()
    endif()
  endforeach()
endif()
find_program(SEVEN_ZIP NAMES 7z 7za)
