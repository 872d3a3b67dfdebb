# One's own icon and version strings for the Windows pre-installer, given to the build's
# hzl bundle step as its --icon and --version options:
#   -DPREINSTALLER_ICON=FILE.ico
#   -DPREINSTALLER_VERSION_STRINGS="CompanyName=Acme Ltd;FileVersion=2.1.0.7"
# Both empty (the default): the stub's own icon and version block, as the sample build has them.
# Sets PREINSTALLER_BRANDING_OPTIONS (hzl's arguments) and PREINSTALLER_BRANDING_DEPENDS (the
# files whose change makes the pre-installer again). The keys and values are hzl's to judge: a
# wrong one stops the bundle step with hzl's line.
set(PREINSTALLER_ICON "" CACHE FILEPATH
  "An .ico whose images replace the Windows pre-installer's main icon (empty: the stub's)")
set(PREINSTALLER_VERSION_STRINGS "" CACHE STRING
  "KEY=VALUE strings of the Windows pre-installer's version block, as a CMake list")
set(PREINSTALLER_BRANDING_OPTIONS "")
set(PREINSTALLER_BRANDING_DEPENDS "")
if(PREINSTALLER_ICON STREQUAL "" AND PREINSTALLER_VERSION_STRINGS STREQUAL "")
  return()
endif()
if(NOT WIN32)
  message(FATAL_ERROR " branding: PREINSTALLER_ICON and PREINSTALLER_VERSION_STRINGS brand the Windows pre-installer only (windows-bundle, windows-release)")
endif()

if(NOT PREINSTALLER_ICON STREQUAL "")
  get_filename_component(icon "${PREINSTALLER_ICON}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  # if(EXISTS) says no to a file that is there but unreadable; test tells the two apart.
  execute_process(COMMAND test -e "${icon}" RESULT_VARIABLE present)
  execute_process(COMMAND test -r "${icon}" RESULT_VARIABLE readable)
  if(NOT present EQUAL 0)
    message(FATAL_ERROR " branding: PREINSTALLER_ICON: no file ${icon}")
  elseif(IS_DIRECTORY "${icon}")
    message(FATAL_ERROR " branding: PREINSTALLER_ICON: ${icon} is a folder")
  elseif(NOT readable EQUAL 0)
    message(FATAL_ERROR " branding: PREINSTALLER_ICON: cannot read ${icon}")
  endif()
  list(APPEND PREINSTALLER_BRANDING_OPTIONS --icon ${icon})
  list(APPEND PREINSTALLER_BRANDING_DEPENDS ${icon})
endif()

foreach(string IN LISTS PREINSTALLER_VERSION_STRINGS)
  if(NOT string MATCHES "^[^=]+=")
    message(FATAL_ERROR " branding: PREINSTALLER_VERSION_STRINGS: '${string}' is not KEY=VALUE")
  endif()
  list(APPEND PREINSTALLER_BRANDING_OPTIONS --version ${string})
endforeach()
message(STATUS "Branding: ${PREINSTALLER_BRANDING_OPTIONS}")
