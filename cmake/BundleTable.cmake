# The bundle table's rows for the build (bundle/bundle_table.cmake, printed from the C++ table by
# bundle_table_cmake), and how the build runs hzl. The folder rules are hzl's alone: the build
# hands a folder to hzl bundle and hzl says what is wrong with it.
#
#   PREINSTALLER_BUNDLE_TYPE, PREINSTALLER_BUNDLE_RESOURCES, PREINSTALLER_BUNDLE_NAMES and
#   PREINSTALLER_BUNDLE_FORMS: the type of every row, and per row in table order its resource
#   name, its file name and its form (Plain or Compressed).
#
#   preinstaller_hzl_command(<variable> [WARNINGS_PASS] <hzl> <arguments...>)
#     Sets <variable> to a command for add_custom_command that runs hzl with the time limit
#     PREINSTALLER_HZL_TIMEOUT; with WARNINGS_PASS, hzl's warnings (exit status 2) do not fail it.
include(${CMAKE_CURRENT_LIST_DIR}/../bundle/bundle_table.cmake)

set(PREINSTALLER_HZL_TIMEOUT 3600 CACHE STRING
  "Seconds a build step that runs hzl may take before it fails the build")

function(preinstaller_hzl_command variable)
  set(warnings OFF)
  set(args ${ARGN})
  list(GET args 0 first)
  if(first STREQUAL "WARNINGS_PASS")
    set(warnings ON)
    list(REMOVE_AT args 0)
  endif()
  set(${variable} ${CMAKE_COMMAND} -DTIMEOUT=${PREINSTALLER_HZL_TIMEOUT} -DWARNINGS_PASS=${warnings}
    -P ${PROJECT_SOURCE_DIR}/cmake/RunHzl.cmake -- ${args} PARENT_SCOPE)
endfunction()
