# How the build runs hzl. The folder rules are hzl's alone: the build hands a folder to hzl bundle
# and hzl says what is wrong with it.
#
#   preinstaller_hzl_command(<variable> [WARNINGS_PASS OUTPUT <file>] COMMAND <hzl> <arguments>...)
#     Sets <variable> to a command for add_custom_command that runs hzl with the time limit
#     PREINSTALLER_HZL_TIMEOUT; with WARNINGS_PASS, hzl's warnings (exit status 2) do not fail it
#     when hzl made <file>.
#
# The step itself is this file run as a script: the command after `--`, ended when it takes more
# than TIMEOUT seconds, so that a packer that never finishes fails the build instead of holding
# it. hzl's exit status 2 is gzip's warning: it may have made its output (files that are no row,
# left out) or not (an output that exists and is not replaced, a file skipped). So with
# WARNINGS_PASS status 2 passes, as 0 does, only when OUTPUT was made by the run: it is there
# after it, and was not there before or has changed since.
#   cmake -DTIMEOUT=<seconds> [-DWARNINGS_PASS=ON -DOUTPUT=<file>] -P RunHzl.cmake -- <hzl> ...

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
  if(NOT command OR NOT TIMEOUT OR (WARNINGS_PASS AND NOT OUTPUT))
    message(FATAL_ERROR "usage: cmake -DTIMEOUT=<seconds> [-DWARNINGS_PASS=ON -DOUTPUT=<file>] -P RunHzl.cmake -- <hzl> ...")
  endif()
  # What OUTPUT was before the run: its time and content, or nothing.
  function(_hzl_output_state variable)
    set(state "")
    if(EXISTS "${OUTPUT}" AND NOT IS_DIRECTORY "${OUTPUT}")
      file(TIMESTAMP "${OUTPUT}" time "%Y-%m-%dT%H:%M:%S" UTC)
      file(SHA256 "${OUTPUT}" digest)
      set(state "${time} ${digest}")
    endif()
    set(${variable} "${state}" PARENT_SCOPE)
  endfunction()
  if(WARNINGS_PASS)
    _hzl_output_state(before)
  endif()
  execute_process(COMMAND ${command} TIMEOUT ${TIMEOUT} RESULT_VARIABLE status)
  if(status EQUAL 0)
    return()
  endif()
  list(GET command 0 program)
  if(WARNINGS_PASS AND status EQUAL 2)
    _hzl_output_state(after)
    if(after AND NOT after STREQUAL before)
      return()  # it warned, and made its output
    endif()
    message(FATAL_ERROR " ${program} ended with exit status 2 and did not make ${OUTPUT}")
  endif()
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
  cmake_parse_arguments(PARSE_ARGV 1 hzl "WARNINGS_PASS" "OUTPUT" "COMMAND")
  if(NOT hzl_COMMAND OR hzl_UNPARSED_ARGUMENTS OR (hzl_WARNINGS_PASS AND NOT hzl_OUTPUT))
    message(FATAL_ERROR "preinstaller_hzl_command(${variable}): [WARNINGS_PASS OUTPUT <file>] COMMAND <hzl> <arguments>... expected")
  endif()
  set(warnings -DWARNINGS_PASS=OFF)
  if(hzl_WARNINGS_PASS)
    set(warnings -DWARNINGS_PASS=ON -DOUTPUT=${hzl_OUTPUT})
  endif()
  set(${variable} ${CMAKE_COMMAND} -DTIMEOUT=${PREINSTALLER_HZL_TIMEOUT} ${warnings}
    -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE} -- ${hzl_COMMAND} PARENT_SCOPE)
endfunction()
