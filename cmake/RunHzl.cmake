# A build step that runs hzl: the command after `--`, ended when it takes more than TIMEOUT
# seconds, so that a packer that never finishes fails the build instead of holding it. With
# WARNINGS_PASS, hzl's exit status 2 (it warned, and made its output) passes, as 0 does.
#   cmake -DTIMEOUT=<seconds> [-DWARNINGS_PASS=ON] -P RunHzl.cmake -- <hzl> <arguments...>
set(command "")
set(seen_separator OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE 1 ${last})
  if(seen_separator)
    list(APPEND command "${CMAKE_ARGV${index}}")
  elseif(CMAKE_ARGV${index} STREQUAL "--")
    set(seen_separator ON)
  endif()
endforeach()
if(NOT command OR NOT TIMEOUT)
  message(FATAL_ERROR "usage: cmake -DTIMEOUT=<seconds> [-DWARNINGS_PASS=ON] -P RunHzl.cmake -- <hzl> ...")
endif()
execute_process(COMMAND ${command} TIMEOUT ${TIMEOUT} RESULT_VARIABLE status)
if(status EQUAL 0 OR (WARNINGS_PASS AND status EQUAL 2))
  return()
endif()
list(GET command 0 program)
if(status MATCHES "^[0-9]+$")
  # hzl has said why on its own lines.
  message(FATAL_ERROR " ${program} ended with exit status ${status}")
endif()
# The leading blank keeps CMake from wrapping the line.
message(FATAL_ERROR " ${program} did not finish: ${status} (limit: PREINSTALLER_HZL_TIMEOUT=${TIMEOUT} seconds)")
