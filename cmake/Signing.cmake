# Authenticode signing of the Windows programs as they ship. A Windows release build signs each
# program named to preinstaller_sign(), verifies the signature with osslsigncode, and only then
# puts the signed program in place of the unsigned one: all as the last steps of that program's
# build. It signs with one of
#   -DPREINSTALLER_SIGN_CERT=FILE -DPREINSTALLER_SIGN_KEY=FILE        a key file, by osslsigncode
#   -DPREINSTALLER_SIGN_PKCS11_MODULE=FILE -DPREINSTALLER_SIGN_KEY=pkcs11:...
#       -DPREINSTALLER_SIGN_CERT=FILE|pkcs11:...                      a key in a token, by osslsigncode
#   -DPREINSTALLER_SIGN_COMMAND="... {in} ... {out} ..."              a signer of the user's own
# with a password or PIN, if any, in PREINSTALLER_SIGN_PASS_FILE.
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
# The key, its password or PIN and the password file's content never reach a command line or a
# log: osslsigncode reads the password from the file itself (-readpass), and this file, called as
# a script for the signing step (below), tells each failure in one line of its own.

# ---- The signing step, run by the build: cmake -D... -P Signing.cmake --------------------------
if(CMAKE_SCRIPT_MODE_FILE)
  # PROGRAM, OSSLSIGNCODE, TIME and either SIGN_COMMAND (a signer of the user's, with {in} and
  # {out}, run with SOURCE_DATE_EPOCH=TIME) or CERT (a file or a pkcs11: URI), KEY (a file or a
  # pkcs11: URI), MODULE (the PKCS#11 module of a key in a token, else empty), PASS_FILE (may be
  # empty), TIMESTAMP_URL and TSA_CAFILE (may be empty); CAFILE (empty: the system's
  # certificates). The signed bytes go to a file beside PROGRAM, which replaces PROGRAM once
  # verified. Each failure is told in one line.
  set(signed "${PROGRAM}.signed")
  file(REMOVE "${signed}")
  get_filename_component(name "${PROGRAM}" NAME)
  # stop(<why>): the one line, the signed copy removed, PROGRAM left as it was.
  macro(stop why)
    file(REMOVE "${signed}")
    message(FATAL_ERROR " signing: ${name}: ${why}")
  endmacro()
  if(SIGN_COMMAND)
    string(REPLACE "{in}" "${PROGRAM}" command "${SIGN_COMMAND}")
    string(REPLACE "{out}" "${signed}" command "${command}")
    separate_arguments(command UNIX_COMMAND "${command}")
    # With the signing time, for a signer that can be told one.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TIME} ${command}
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output INPUT_FILE /dev/null)
    string(STRIP "${output}" output)
    string(REGEX REPLACE ".*\n" "" last "${output}")
    if(NOT result EQUAL 0)
      stop("the signing command failed (${result}): ${last}")
    elseif(NOT EXISTS "${signed}")
      stop("the signing command wrote nothing to {out}")
    endif()
  else()
    # A pkcs11: URI holds semicolons: it stays quoted, one argument, never in a list.
    set(sign ${OSSLSIGNCODE} sign)
    if(MODULE)
      list(APPEND sign -pkcs11module ${MODULE})
    endif()
    set(cert_option -certs)
    if(CERT MATCHES "^pkcs11:")
      set(cert_option -pkcs11cert)
    endif()
    set(options -h sha256 -time ${TIME})
    if(PASS_FILE)
      list(APPEND options -readpass ${PASS_FILE})
    endif()
    if(TIMESTAMP_URL)
      list(APPEND options -ts ${TIMESTAMP_URL})
    endif()
    execute_process(COMMAND ${sign} ${cert_option} "${CERT}" -key "${KEY}" ${options} -in ${PROGRAM} -out ${signed}
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output INPUT_FILE /dev/null)
    if(NOT result EQUAL 0)
      # What osslsigncode, OpenSSL's pkcs11 engine and libp11 say, told as the user can act on it.
      if(output MATCHES "PIN incorrect")
        stop("the token refused the PIN in ${PASS_FILE}")
      elseif(output MATCHES "PIN locked")
        stop("the token is locked: too many wrong PINs")
      elseif(output MATCHES "Failed to find and load 'pkcs11' engine")
        stop("OpenSSL's pkcs11 engine is missing (Debian: apt-get install libengine-pkcs11-openssl)")
      elseif(output MATCHES "Unable to load module")
        stop("cannot load the PKCS#11 module ${MODULE}")
      elseif(output MATCHES "No matching initialized token")
        stop("no token matches ${KEY}")
      elseif(MODULE AND output MATCHES "Failed to load private key")
        stop("no private key ${KEY} in the token")
      elseif(output MATCHES "Failed to decode private key")
        stop("the password in ${PASS_FILE} does not open the key ${KEY}")
      endif()
      string(STRIP "${output}" output)
      string(REGEX REPLACE "\n" "; " output "${output}")
      stop("osslsigncode could not sign it: ${output}")
    endif()
  endif()
  if(CAFILE)
    set(verify ${OSSLSIGNCODE} verify -CAfile ${CAFILE})
  else()
    set(verify ${OSSLSIGNCODE} verify)
    set(CAFILE "the system's certificates")
  endif()
  if(TSA_CAFILE)
    list(APPEND verify -TSA-CAfile ${TSA_CAFILE})
  endif()
  execute_process(COMMAND ${verify} -in ${signed}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output INPUT_FILE /dev/null)
  if(output MATCHES "No signature found")
    stop("it came back unsigned")
  elseif(NOT result EQUAL 0 OR NOT output MATCHES "Signature verification: ok")
    stop("its signature does not verify against ${CAFILE}")
  endif()
  # osslsigncode before 2.15 reports a time stamp that fails to verify, but succeeds all the same.
  if(TIMESTAMP_URL AND NOT output MATCHES "Timestamp Server Signature verification: ok")
    if(NOT TSA_CAFILE)
      set(TSA_CAFILE "the system's certificates")
    endif()
    stop("its time stamp does not verify against ${TSA_CAFILE}")
  endif()
  # osslsigncode writes a plain file: the signed program keeps the permissions of the unsigned one.
  execute_process(COMMAND chmod --reference=${PROGRAM} ${signed} COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${signed}" "${PROGRAM}")
  return()
endif()

# ---- Configure ------------------------------------------------------------------------------------
# Strings, not file paths: a pkcs11: URI is no path, and CMake would make it one.
set(PREINSTALLER_SIGN_CERT "" CACHE STRING
  "Code-signing certificate (PEM or DER, with its chain), or a pkcs11: URI of it in the token; empty: unsigned")
set(PREINSTALLER_SIGN_KEY "" CACHE STRING
  "The certificate's private key (PEM, DER or PVK), or a pkcs11: URI of it in the token")
set(PREINSTALLER_SIGN_PKCS11_MODULE "" CACHE FILEPATH
  "The PKCS#11 module of the token that holds the key (with PREINSTALLER_SIGN_KEY=pkcs11:...)")
set(PREINSTALLER_SIGN_PASS_FILE "" CACHE FILEPATH
  "A file holding the key's password or the token's PIN, which osslsigncode reads itself (empty: none)")
set(PREINSTALLER_SIGN_COMMAND "" CACHE STRING
  "A signer of your own in place of osslsigncode: a command line with {in} (the file to sign) and {out} (the file to write)")
set(PREINSTALLER_SIGN_CAFILE "" CACHE FILEPATH
  "Trusted certificates for the build's own verify (empty: the signing certificate)")
set(PREINSTALLER_SIGN_TIMESTAMP_URL "" CACHE STRING
  "An RFC 3161 time-stamp server (needs the network; the signed bytes then differ between builds)")
set(PREINSTALLER_SIGN_TSA_CAFILE "" CACHE FILEPATH
  "Trusted roots of the time-stamp server for the build's own verify (empty: the system's)")

if(NOT PREINSTALLER_SIGN_CERT AND NOT PREINSTALLER_SIGN_KEY AND NOT PREINSTALLER_SIGN_COMMAND)
  foreach(option PREINSTALLER_SIGN_PASS_FILE PREINSTALLER_SIGN_PKCS11_MODULE PREINSTALLER_SIGN_CAFILE
      PREINSTALLER_SIGN_TIMESTAMP_URL PREINSTALLER_SIGN_TSA_CAFILE)
    if(${option})
      message(FATAL_ERROR " signing: ${option} needs -DPREINSTALLER_SIGN_CERT=FILE and -DPREINSTALLER_SIGN_KEY=FILE")
    endif()
  endforeach()
  function(preinstaller_sign)
  endfunction()
  return()
endif()

if(PREINSTALLER_SIGN_COMMAND)
  # The command signs on its own: what osslsigncode would sign with has no place beside it.
  foreach(option PREINSTALLER_SIGN_CERT PREINSTALLER_SIGN_KEY PREINSTALLER_SIGN_PASS_FILE
      PREINSTALLER_SIGN_PKCS11_MODULE PREINSTALLER_SIGN_TIMESTAMP_URL PREINSTALLER_SIGN_TSA_CAFILE)
    if(${option})
      message(FATAL_ERROR " signing: PREINSTALLER_SIGN_COMMAND signs alone: drop ${option}")
    endif()
  endforeach()
  if(NOT PREINSTALLER_SIGN_COMMAND MATCHES "{in}" OR NOT PREINSTALLER_SIGN_COMMAND MATCHES "{out}")
    message(FATAL_ERROR " signing: PREINSTALLER_SIGN_COMMAND needs {in} and {out}, the file to sign and the file to write")
  endif()
  separate_arguments(sign_command UNIX_COMMAND "${PREINSTALLER_SIGN_COMMAND}")
  list(GET sign_command 0 sign_program)
  find_program(sign_program_path "${sign_program}" NO_CACHE)
  if(NOT sign_program_path)
    message(FATAL_ERROR " signing: PREINSTALLER_SIGN_COMMAND: no program ${sign_program}")
  endif()
elseif(NOT PREINSTALLER_SIGN_CERT OR NOT PREINSTALLER_SIGN_KEY)
  message(FATAL_ERROR " signing: needs both -DPREINSTALLER_SIGN_CERT=FILE and -DPREINSTALLER_SIGN_KEY=FILE")
endif()
if(NOT WIN32 OR NOT PREINSTALLER_RELEASE)
  message(FATAL_ERROR " signing: only the Windows release builds sign (the windows-release and windows-bundle presets)")
endif()

# A key in a token: its module, and a URI that names the key, not the PIN.
set(token "")
if(PREINSTALLER_SIGN_KEY MATCHES "^pkcs11:" OR PREINSTALLER_SIGN_CERT MATCHES "^pkcs11:")
  if(NOT PREINSTALLER_SIGN_PKCS11_MODULE)
    message(FATAL_ERROR " signing: a pkcs11: URI needs the token's module: -DPREINSTALLER_SIGN_PKCS11_MODULE=FILE")
  elseif(NOT PREINSTALLER_SIGN_KEY MATCHES "^pkcs11:")
    message(FATAL_ERROR " signing: with a certificate in the token, PREINSTALLER_SIGN_KEY is a pkcs11: URI too")
  endif()
  set(token "${PREINSTALLER_SIGN_KEY}")
elseif(PREINSTALLER_SIGN_PKCS11_MODULE)
  message(FATAL_ERROR " signing: PREINSTALLER_SIGN_PKCS11_MODULE needs PREINSTALLER_SIGN_KEY as a pkcs11: URI of the key in the token")
endif()
foreach(option PREINSTALLER_SIGN_KEY PREINSTALLER_SIGN_CERT)
  if(${option} MATCHES "^pkcs11:.*pin-(value|source)=")
    message(FATAL_ERROR " signing: ${option}: the URI holds the PIN: put it in a file named by -DPREINSTALLER_SIGN_PASS_FILE=FILE")
  endif()
endforeach()
if(PREINSTALLER_SIGN_CERT MATCHES "^pkcs11:" AND NOT PREINSTALLER_SIGN_CAFILE)
  message(FATAL_ERROR " signing: with a certificate in the token, name the certificates its verify trusts: -DPREINSTALLER_SIGN_CAFILE=FILE")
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

if(NOT PREINSTALLER_SIGN_CAFILE AND NOT PREINSTALLER_SIGN_COMMAND)
  set(PREINSTALLER_SIGN_CAFILE ${PREINSTALLER_SIGN_CERT})  # a self-signed certificate verifies
endif()
# Each file named is a readable file, told here rather than halfway through the build. Of the key
# only a line saying that it is encrypted is kept, of the password file only its size.
foreach(option PREINSTALLER_SIGN_CERT PREINSTALLER_SIGN_KEY PREINSTALLER_SIGN_PASS_FILE
    PREINSTALLER_SIGN_PKCS11_MODULE PREINSTALLER_SIGN_CAFILE PREINSTALLER_SIGN_TSA_CAFILE)
  set(file "${${option}}")
  if(NOT file OR file MATCHES "^pkcs11:")
    set(${option}_PATH "${file}")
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
elseif(PREINSTALLER_SIGN_KEY AND NOT token)
  file(STRINGS "${PREINSTALLER_SIGN_KEY_PATH}" encrypted LIMIT_COUNT 1 LIMIT_INPUT 4096
    REGEX "^-----BEGIN ENCRYPTED|^Proc-Type: 4,ENCRYPTED")
  if(encrypted)
    message(FATAL_ERROR " signing: the key ${PREINSTALLER_SIGN_KEY_PATH} has a password: name a file holding it with -DPREINSTALLER_SIGN_PASS_FILE=FILE")
  endif()
endif()

# The token: its module loads and a token that the key's URI names is present, asked without
# logging in (a hardware token counts wrong PINs and locks itself). Whether the key is in it,
# only a login tells: the first signing step does.
if(token)
  find_program(PREINSTALLER_PKCS11_TOOL pkcs11-tool)
  if(NOT PREINSTALLER_PKCS11_TOOL)
    message(FATAL_ERROR " signing: pkcs11-tool, which looks for the token, not found (Debian: apt-get install opensc)")
  endif()
  execute_process(COMMAND ${PREINSTALLER_PKCS11_TOOL} --module ${PREINSTALLER_SIGN_PKCS11_MODULE_PATH}
    --list-token-slots RESULT_VARIABLE result OUTPUT_VARIABLE slots ERROR_VARIABLE slots_error
    INPUT_FILE /dev/null)
  if(NOT result EQUAL 0 AND slots_error MATCHES "C_Initialize failed: rv = (CKR_[A-Z_]+)")
    message(FATAL_ERROR " signing: PREINSTALLER_SIGN_PKCS11_MODULE: ${PREINSTALLER_SIGN_PKCS11_MODULE_PATH} loads but does not start (${CMAKE_MATCH_1})")
  elseif(NOT result EQUAL 0)
    message(FATAL_ERROR " signing: PREINSTALLER_SIGN_PKCS11_MODULE: ${PREINSTALLER_SIGN_PKCS11_MODULE_PATH} does not load as a PKCS#11 module")
  endif()
  # The URI's token attributes, percent-decoded, against each slot's token.
  set(wanted "")
  string(REGEX REPLACE "^pkcs11:" "" path "${token}")
  string(REGEX REPLACE "\\?.*" "" path "${path}")
  string(REPLACE ";" "\n" path "${path}")
  string(REGEX MATCHALL "[^\n]+" attributes "${path}")
  foreach(attribute IN LISTS attributes)
    if(attribute MATCHES "^(token|serial|manufacturer|model)=(.*)")
      set(label ${CMAKE_MATCH_1})
      set(value "${CMAKE_MATCH_2}")
      while(value MATCHES "%([0-9A-Fa-f][0-9A-Fa-f])")
        math(EXPR code "0x${CMAKE_MATCH_1}")
        string(ASCII ${code} char)
        string(REPLACE "%${CMAKE_MATCH_1}" "${char}" value "${value}")
      endwhile()
      list(APPEND wanted "${label}=${value}")
    endif()
  endforeach()
  # One list item per slot: a semicolon, rare in a token's text, would split it.
  string(REPLACE ";" "," slots "${slots}")
  string(REGEX MATCHALL "Slot [^\n]*\n(  [^\n]*\n)*" slots "${slots}")
  set(found "")
  foreach(slot IN LISTS slots)
    if(NOT slot MATCHES "token label *: ([^\n]*)")
      continue()
    endif()
    set(token_label "${CMAKE_MATCH_1}")
    set(match ON)
    foreach(pair IN LISTS wanted)
      string(REGEX MATCH "^[a-z]+" label "${pair}")
      string(REGEX REPLACE "^[a-z]+=" "" value "${pair}")
      set(line "${label}")
      if(label STREQUAL "token")
        set(line "token label")
      elseif(label STREQUAL "serial")
        set(line "serial num")
      else()
        set(line "token ${label}")
      endif()
      if(NOT slot MATCHES "\n  ${line} *: ([^\n]*)" OR NOT CMAKE_MATCH_1 STREQUAL value)
        set(match OFF)
      endif()
    endforeach()
    if(match)
      set(found "${token_label}")
      set(login_required OFF)
      if(slot MATCHES "token flags *:[^\n]*login required")
        set(login_required ON)
      endif()
      break()
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR " signing: no token in ${PREINSTALLER_SIGN_PKCS11_MODULE_PATH} matches ${token}")
  endif()
  if(login_required AND NOT PREINSTALLER_SIGN_PASS_FILE)
    message(FATAL_ERROR " signing: the token ${found} needs its PIN: name a file holding it with -DPREINSTALLER_SIGN_PASS_FILE=FILE")
  endif()
endif()

set(sign_time ${PREINSTALLER_SOURCE_DATE_EPOCH})
if(PREINSTALLER_SIGN_TIMESTAMP_URL)
  set(stamped ", time-stamped by ${PREINSTALLER_SIGN_TIMESTAMP_URL}")
else()
  set(stamped "")
endif()
if(PREINSTALLER_SIGN_COMMAND)
  message(STATUS "Signing: with the command ${sign_program_path}, verified by osslsigncode ${PREINSTALLER_OSSLSIGNCODE_VERSION}")
elseif(token)
  message(STATUS "Signing: through the token ${found} of ${PREINSTALLER_SIGN_PKCS11_MODULE_PATH} (osslsigncode ${PREINSTALLER_OSSLSIGNCODE_VERSION})${stamped}")
else()
  message(STATUS "Signing: with ${PREINSTALLER_SIGN_CERT_PATH} (osslsigncode ${PREINSTALLER_OSSLSIGNCODE_VERSION})${stamped}")
endif()

function(preinstaller_sign)
  foreach(target IN LISTS ARGN)
    # A new certificate, key or module, or a changed signing step, signs again: the whole chain of
    # the program's build runs anew.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
    foreach(option PREINSTALLER_SIGN_CERT PREINSTALLER_SIGN_KEY PREINSTALLER_SIGN_PKCS11_MODULE)
      if(${option}_PATH AND NOT ${option}_PATH MATCHES "^pkcs11:")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${${option}_PATH})
      endif()
    endforeach()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND}
        -DPROGRAM=$<TARGET_FILE:${target}>
        -DOSSLSIGNCODE=${PREINSTALLER_OSSLSIGNCODE}
        "-DSIGN_COMMAND=${PREINSTALLER_SIGN_COMMAND}"
        "-DCERT=${PREINSTALLER_SIGN_CERT_PATH}"
        "-DKEY=${PREINSTALLER_SIGN_KEY_PATH}"
        -DMODULE=${PREINSTALLER_SIGN_PKCS11_MODULE_PATH}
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
