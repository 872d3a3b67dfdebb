# Wine runs the Windows programs of the build from the host: a private 32-bit prefix under the
# build folder, made once at configure time, and a launcher script that every test goes through.
find_program(WINE_EXECUTABLE wine REQUIRED)
find_program(WINESERVER_EXECUTABLE NAMES wineserver
  HINTS /usr/lib/wine /usr/lib/i386-linux-gnu/wine /usr/lib/x86_64-linux-gnu/wine REQUIRED)

set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# A second prefix for the tests that show windows: the desktop process of a prefix keeps the
# display it started with, and in the first one it starts without any.
set(WINE_DISPLAY_PREFIX ${CMAKE_BINARY_DIR}/wineprefix-display)
set(WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)

# The launcher: quiet unless the caller asks for a trace; Mono and Gecko are switched off, since
# nothing here needs them and their installers would want the network.
file(CONFIGURE OUTPUT ${WINE_RUN} @ONLY CONTENT [=[#!/bin/sh
# Runs a Windows program of this build under Wine, in the build's own prefix (or the one named
# by WINE_RUN_PREFIX).
export WINEPREFIX="${WINE_RUN_PREFIX:-@WINE_PREFIX@}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
# The wine server and the system processes it starts (services, devices) stay for seconds after
# a program has ended, and would keep the first caller's output open, which a test runner waits
# for. So the first caller starts them here, without any output and under a lock that holds the
# others back until they are up; they then serve every program until ten idle seconds pass.
(
  flock 9
  if "@WINESERVER_EXECUTABLE@" -p10 </dev/null >/dev/null 2>&1 9>&-; then
    "@WINE_EXECUTABLE@" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX/.wine-run.lock"
exec "@WINE_EXECUTABLE@" "$@"
]=])
file(CHMOD ${WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

foreach(prefix ${WINE_PREFIX} ${WINE_DISPLAY_PREFIX})
  if(EXISTS ${prefix}/system.reg)
    continue()
  endif()
  message(STATUS "Creating the Wine prefix ${prefix}")
  file(MAKE_DIRECTORY ${prefix})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY WINEPREFIX=${prefix} WINEARCH=win32
      WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${WINE_EXECUTABLE} wineboot -i
    RESULT_VARIABLE wineboot_result OUTPUT_QUIET ERROR_QUIET TIMEOUT 180)
  # wineboot returns before the server has written the registry; waiting for the server makes
  # the prefix complete before the first test uses it.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${prefix} ${WINESERVER_EXECUTABLE} -w
    OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(NOT wineboot_result EQUAL 0 OR NOT EXISTS ${prefix}/system.reg)
    message(FATAL_ERROR "wineboot could not create ${prefix} (${wineboot_result})")
  endif()
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_RUN})
