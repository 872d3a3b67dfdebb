# How the build runs hzl. The folder rules are hzl's alone: the build hands a folder to hzl bundle
# and hzl says what is wrong with it.
#
#   preinstaller_hzl_command(<variable> [WARNINGS_PASS] COMMAND <hzl> <arguments>...)
#     Sets <variable> to a command for add_custom_command that runs hzl with the time limit
#     PREINSTALLER_HZL_TIMEOUT; with WARNINGS_PASS, hzl's warnings (exit status 2) do not fail it.
#
# The step itself is this file run as a script: the command after `--`, ended when it takes more
# than TIMEOUT seconds, so that a packer that never finishes fails the build instead of holding
# it. With WARNINGS_PASS, hzl's exit status 2 (it warned, and made its output) passes, as 0 does.
#   cmake -DTIMEOUT=<seconds> [-DWARNINGS_PASS=ON] -P RunHzl.cmake -- <hzl> <arguments...>

# ---- The step, run by the build: cmake -D... -P RunHzl.cmake -- ... --------------------------------
if(CMAKE_SCRIPT_MODE_FILE)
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
endif()

# ---- Configure ------------------------------------------------------------------------------------
set(PREINSTALLER_HZL_TIMEOUT 3600 CACHE STRING
  "Seconds a build step that runs hzl may take before it fails the build")

function(preinstaller_hzl_command variable)
  cmake_parse_arguments(PARSE_ARGV 1 hzl "WARNINGS_PASS" "" "COMMAND")
  if(NOT hzl_COMMAND OR hzl_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "preinstaller_hzl_command(${variable}): [WARNINGS_PASS] COMMAND <hzl> <arguments>... expected")
  endif()
  if(hzl_WARNINGS_PASS)
    set(warnings ON)
  else()
    set(warnings OFF)
  endif()
  set(${variable} ${CMAKE_COMMAND} -DTIMEOUT=${PREINSTALLER_HZL_TIMEOUT} -DWARNINGS_PASS=${warnings}
    -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE} -- ${hzl_COMMAND} PARENT_SCOPE)
endfunction()
