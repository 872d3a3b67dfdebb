# Authenticode signing of the Windows programs as they ship. Given -DPREINSTALLER_SIGN_CERT=FILE
# and -DPREINSTALLER_SIGN_KEY=FILE, a Windows release build signs each program named to
# preinstaller_sign() with osslsigncode (SHA-256), verifies the signature, and only then puts the
# signed program in place of the unsigned one: all as the last steps of that program's build.
#
#   preinstaller_sign(<target>...)
#     Call it after every other POST_BUILD command of <target> (for the pre-installer: after the
#     bundle step), since the signature covers the bytes those commands write. Does nothing in a
#     build that does not sign.
#
# The signature is dated SOURCE_DATE_EPOCH, else the commit time (cmake/Release.cmake), never the
# time of the build, and an RSA signature is a function of the bytes it signs: two builds of one
# commit give the same signed bytes. A time stamp from a server (PREINSTALLER_SIGN_TIMESTAMP_URL)
# gives that up: the server adds its own time.
#
# The key, its password and the password file's content never reach a command line or a log:
# osslsigncode reads the password from the file itself (-readpass), and this file, called as a
# script for the signing step (below), prints osslsigncode's own messages only when it fails.

# ---- The signing step, run by the build: cmake -D... -P Signing.cmake --------------------------
if(CMAKE_SCRIPT_MODE_FILE)
  # PROGRAM, OSSLSIGNCODE, CERT, KEY, PASS_FILE (may be empty), CAFILE, TIME, TIMESTAMP_URL and
  # TSA_CAFILE (may be empty). The signed bytes go to a file beside PROGRAM, which replaces PROGRAM
  # once verified.
  set(signed "${PROGRAM}.signed")
  file(REMOVE "${signed}")
  set(sign ${OSSLSIGNCODE} sign -certs ${CERT} -key ${KEY} -h sha256 -time ${TIME})
  if(PASS_FILE)
    list(APPEND sign -readpass ${PASS_FILE})
  endif()
  if(TIMESTAMP_URL)
    list(APPEND sign -ts ${TIMESTAMP_URL})
  endif()
  get_filename_component(name "${PROGRAM}" NAME)
  execute_process(COMMAND ${sign} -in ${PROGRAM} -out ${signed}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output INPUT_FILE /dev/null)
  if(NOT result EQUAL 0)
    file(REMOVE "${signed}")
    message(FATAL_ERROR "osslsigncode could not sign ${name}:\n${output}")
  endif()
  set(verify ${OSSLSIGNCODE} verify -CAfile ${CAFILE})
  if(TSA_CAFILE)
    list(APPEND verify -TSA-CAfile ${TSA_CAFILE})
  endif()
  execute_process(COMMAND ${verify} -in ${signed}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output INPUT_FILE /dev/null)
  if(NOT result EQUAL 0 OR NOT output MATCHES "Signature verification: ok")
    file(REMOVE "${signed}")
    message(FATAL_ERROR "the signature of ${name} does not verify against ${CAFILE}:\n${output}")
  endif()
  # osslsigncode before 2.15 reports a time stamp that fails to verify, but succeeds all the same.
  if(TIMESTAMP_URL AND NOT output MATCHES "Timestamp Server Signature verification: ok")
    file(REMOVE "${signed}")
    if(NOT TSA_CAFILE)
      set(TSA_CAFILE "the system's certificates")
    endif()
    message(FATAL_ERROR "the time stamp of ${name} does not verify against ${TSA_CAFILE}:\n${output}")
  endif()
  # osslsigncode writes a plain file: the signed program keeps the permissions of the unsigned one.
  execute_process(COMMAND chmod --reference=${PROGRAM} ${signed} COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${signed}" "${PROGRAM}")
  return()
endif()

# ---- Configure ------------------------------------------------------------------------------------
set(PREINSTALLER_SIGN_CERT "" CACHE FILEPATH
  "Code-signing certificate (PEM or DER, with its chain) for the Windows release programs; empty: unsigned")
set(PREINSTALLER_SIGN_KEY "" CACHE FILEPATH "The certificate's private key (PEM, DER or PVK)")
set(PREINSTALLER_SIGN_PASS_FILE "" CACHE FILEPATH
  "A file holding the key's password, which osslsigncode reads itself (empty: the key has none)")
set(PREINSTALLER_SIGN_CAFILE "" CACHE FILEPATH
  "Trusted certificates for the build's own verify (empty: the signing certificate)")
set(PREINSTALLER_SIGN_TIMESTAMP_URL "" CACHE STRING
  "An RFC 3161 time-stamp server (needs the network; the signed bytes then differ between builds)")
set(PREINSTALLER_SIGN_TSA_CAFILE "" CACHE FILEPATH
  "Trusted roots of the time-stamp server for the build's own verify (empty: the system's)")

if(NOT PREINSTALLER_SIGN_CERT AND NOT PREINSTALLER_SIGN_KEY)
  foreach(option PREINSTALLER_SIGN_PASS_FILE PREINSTALLER_SIGN_CAFILE PREINSTALLER_SIGN_TIMESTAMP_URL
      PREINSTALLER_SIGN_TSA_CAFILE)
    if(${option})
      message(FATAL_ERROR " signing: ${option} needs -DPREINSTALLER_SIGN_CERT=FILE and -DPREINSTALLER_SIGN_KEY=FILE")
    endif()
  endforeach()
  function(preinstaller_sign)
  endfunction()
  return()
endif()

if(NOT PREINSTALLER_SIGN_CERT OR NOT PREINSTALLER_SIGN_KEY)
  message(FATAL_ERROR " signing: needs both -DPREINSTALLER_SIGN_CERT=FILE and -DPREINSTALLER_SIGN_KEY=FILE")
endif()
if(NOT WIN32 OR NOT PREINSTALLER_RELEASE)
  message(FATAL_ERROR " signing: only the Windows release builds sign (the windows-release and windows-bundle presets)")
endif()

find_program(PREINSTALLER_OSSLSIGNCODE osslsigncode)
if(NOT PREINSTALLER_OSSLSIGNCODE)
  message(FATAL_ERROR " signing: osslsigncode not found (Debian: apt-get install osslsigncode)")
endif()
# -time names the signing time from 2.4 on (Debian 12 has 2.5).
execute_process(COMMAND ${PREINSTALLER_OSSLSIGNCODE} --version
  OUTPUT_VARIABLE version ERROR_VARIABLE version RESULT_VARIABLE version_result)
if(NOT version MATCHES "osslsigncode ([0-9]+\\.[0-9]+)" OR CMAKE_MATCH_1 VERSION_LESS 2.4)
  message(FATAL_ERROR " signing: ${PREINSTALLER_OSSLSIGNCODE} is not osslsigncode 2.4 or later")
endif()
set(PREINSTALLER_OSSLSIGNCODE_VERSION ${CMAKE_MATCH_1})

if(NOT PREINSTALLER_SIGN_CAFILE)
  set(PREINSTALLER_SIGN_CAFILE ${PREINSTALLER_SIGN_CERT})  # a self-signed certificate verifies
endif()
# Each file named is a readable file, told here rather than halfway through the build. Of the key
# only a line saying that it is encrypted is kept, of the password file only its size.
foreach(option PREINSTALLER_SIGN_CERT PREINSTALLER_SIGN_KEY PREINSTALLER_SIGN_PASS_FILE
    PREINSTALLER_SIGN_CAFILE PREINSTALLER_SIGN_TSA_CAFILE)
  set(file "${${option}}")
  if(NOT file)
    continue()
  endif()
  get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  set(${option}_PATH "${file}")
  # if(EXISTS) says no to a file that is there but unreadable; test tells the two apart.
  execute_process(COMMAND test -e "${file}" RESULT_VARIABLE present)
  execute_process(COMMAND test -r "${file}" RESULT_VARIABLE readable)
  if(NOT present EQUAL 0)
    message(FATAL_ERROR " signing: ${option}: no file ${file}")
  elseif(IS_DIRECTORY "${file}")
    message(FATAL_ERROR " signing: ${option}: ${file} is a folder")
  elseif(NOT readable EQUAL 0)
    message(FATAL_ERROR " signing: ${option}: cannot read ${file}")
  endif()
endforeach()
if(PREINSTALLER_SIGN_PASS_FILE)
  file(SIZE "${PREINSTALLER_SIGN_PASS_FILE_PATH}" pass_size)
  if(pass_size EQUAL 0)
    message(FATAL_ERROR " signing: PREINSTALLER_SIGN_PASS_FILE: ${PREINSTALLER_SIGN_PASS_FILE_PATH} is empty")
  endif()
else()
  file(STRINGS "${PREINSTALLER_SIGN_KEY_PATH}" encrypted LIMIT_COUNT 1 LIMIT_INPUT 4096
    REGEX "^-----BEGIN ENCRYPTED|^Proc-Type: 4,ENCRYPTED")
  if(encrypted)
    message(FATAL_ERROR " signing: the key ${PREINSTALLER_SIGN_KEY_PATH} has a password: name a file holding it with -DPREINSTALLER_SIGN_PASS_FILE=FILE")
  endif()
endif()

set(sign_time ${PREINSTALLER_SOURCE_DATE_EPOCH})
if(PREINSTALLER_SIGN_TIMESTAMP_URL)
  set(stamped ", time-stamped by ${PREINSTALLER_SIGN_TIMESTAMP_URL}")
else()
  set(stamped "")
endif()
message(STATUS "Signing: with ${PREINSTALLER_SIGN_CERT_PATH} (osslsigncode ${PREINSTALLER_OSSLSIGNCODE_VERSION})${stamped}")

function(preinstaller_sign)
  foreach(target IN LISTS ARGN)
    # A new certificate or key signs again: the whole chain of the program's build runs anew.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
      ${PREINSTALLER_SIGN_CERT_PATH} ${PREINSTALLER_SIGN_KEY_PATH})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND}
        -DPROGRAM=$<TARGET_FILE:${target}>
        -DOSSLSIGNCODE=${PREINSTALLER_OSSLSIGNCODE}
        -DCERT=${PREINSTALLER_SIGN_CERT_PATH}
        -DKEY=${PREINSTALLER_SIGN_KEY_PATH}
        -DPASS_FILE=${PREINSTALLER_SIGN_PASS_FILE_PATH}
        -DCAFILE=${PREINSTALLER_SIGN_CAFILE_PATH}
        -DTIME=${sign_time}
        -DTIMESTAMP_URL=${PREINSTALLER_SIGN_TIMESTAMP_URL}
        -DTSA_CAFILE=${PREINSTALLER_SIGN_TSA_CAFILE_PATH}
        -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      COMMENT "Signing $<TARGET_FILE_NAME:${target}> (SHA-256) and verifying it"
      VERBATIM)
  endforeach()
endfunction()
