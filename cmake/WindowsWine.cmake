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

# Root may write to read-only files, and so may Wine run by root. The tests of read-only files
# run Wine as the unprivileged user nobody, in a third prefix, where the build folder is open to
# that user; elsewhere (and when not root) WINE_USER_PREFIX stays empty and they are skipped.
set(WINE_USER_ID 65534)
set(WINE_USER_PREFIX "")
find_program(SETPRIV_EXECUTABLE setpriv)
execute_process(COMMAND id -u OUTPUT_VARIABLE user_id OUTPUT_STRIP_TRAILING_WHITESPACE)
if(user_id STREQUAL "0" AND SETPRIV_EXECUTABLE)
  set(as_user ${SETPRIV_EXECUTABLE} --reuid=${WINE_USER_ID} --regid=${WINE_USER_ID} --clear-groups)
  set(candidate ${CMAKE_BINARY_DIR}/wineprefix-user)
  file(MAKE_DIRECTORY ${candidate})
  execute_process(COMMAND chown ${WINE_USER_ID}:${WINE_USER_ID} ${candidate})
  execute_process(COMMAND ${as_user} test -w ${candidate} RESULT_VARIABLE reachable
    OUTPUT_QUIET ERROR_QUIET)
  if(reachable EQUAL 0)
    set(WINE_USER_PREFIX ${candidate})
  endif()
endif()

# The launcher: quiet unless the caller asks for a trace; Mono and Gecko are switched off, since
# nothing here needs them and their installers would want the network.
file(CONFIGURE OUTPUT ${WINE_RUN} @ONLY CONTENT [=[#!/bin/sh
# Runs a Windows program of this build under Wine, in the build's own prefix (or the one named
# by WINE_RUN_PREFIX).
export WINEPREFIX="${WINE_RUN_PREFIX:-@WINE_PREFIX@}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
# WINE_RUN_AS names a user id to run as, with the prefix as its home (see WINE_USER_PREFIX).
if [ -n "${WINE_RUN_AS:-}" ] && [ "$(id -u)" != "$WINE_RUN_AS" ]; then
  exec "@SETPRIV_EXECUTABLE@" --reuid="$WINE_RUN_AS" --regid="$WINE_RUN_AS" --clear-groups \
    env HOME="$WINEPREFIX" "$0" "$@"
fi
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

foreach(prefix ${WINE_PREFIX} ${WINE_DISPLAY_PREFIX} ${WINE_USER_PREFIX})
  if(EXISTS ${prefix}/system.reg)
    continue()
  endif()
  message(STATUS "Creating the Wine prefix ${prefix}")
  file(MAKE_DIRECTORY ${prefix})
  set(runner "")
  if(prefix STREQUAL WINE_USER_PREFIX)
    set(runner ${as_user})
  endif()
  execute_process(
    COMMAND ${runner} ${CMAKE_COMMAND} -E env --unset=DISPLAY WINEPREFIX=${prefix} HOME=${prefix}
      WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${WINE_EXECUTABLE} wineboot -i
    RESULT_VARIABLE wineboot_result OUTPUT_QUIET ERROR_QUIET TIMEOUT 180)
  # wineboot returns before the server has written the registry; waiting for the server makes
  # the prefix complete before the first test uses it.
  execute_process(
    COMMAND ${runner} ${CMAKE_COMMAND} -E env WINEPREFIX=${prefix} ${WINESERVER_EXECUTABLE} -w
    OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(NOT wineboot_result EQUAL 0 OR NOT EXISTS ${prefix}/system.reg)
    message(FATAL_ERROR "wineboot could not create ${prefix} (${wineboot_result})")
  endif()
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_RUN})
