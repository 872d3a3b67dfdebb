# Wine runs the Windows programs of the build from the host: a private 32-bit prefix under the
# build folder, made once at configure time, and a launcher script that every test goes through.
find_program(WINE_EXECUTABLE wine REQUIRED)
find_program(WINESERVER_EXECUTABLE NAMES wineserver
  HINTS /usr/lib/wine /usr/lib/i386-linux-gnu/wine /usr/lib/x86_64-linux-gnu/wine REQUIRED)

set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)

# The launcher: quiet unless the caller asks for a trace; Mono and Gecko are switched off, since
# nothing here needs them and their installers would want the network.
file(CONFIGURE OUTPUT ${WINE_RUN} @ONLY CONTENT [=[#!/bin/sh
# Runs a Windows program of this build under Wine, in the build's own prefix.
export WINEPREFIX="@WINE_PREFIX@"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
exec "@WINE_EXECUTABLE@" "$@"
]=])
file(CHMOD ${WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

if(NOT EXISTS ${WINE_PREFIX}/system.reg)
  message(STATUS "Creating the Wine prefix ${WINE_PREFIX}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ${WINE_RUN} wineboot -i
    RESULT_VARIABLE wineboot_result OUTPUT_QUIET ERROR_QUIET TIMEOUT 180)
  # wineboot returns before the server has written the registry; waiting for the server makes
  # the prefix complete before the first test uses it.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${WINE_PREFIX} ${WINESERVER_EXECUTABLE} -w
    OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(NOT wineboot_result EQUAL 0 OR NOT EXISTS ${WINE_PREFIX}/system.reg)
    message(FATAL_ERROR "wineboot could not create ${WINE_PREFIX} (${wineboot_result})")
  endif()
endif()

set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_RUN})
