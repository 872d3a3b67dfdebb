# Signing in the Windows release build. The two release builds of the test build (release-a and
# release-b) are signed through a throwaway SoftHSM token made here (token.sh): the key inside the
# token, its certificate issued by a throwaway CA, the PIN in a file; so that the release tests (the
# end-to-end runs, the identical bytes of two builds) run against programs signed as a vendor's
# token signs them. The tests below check the signatures and what signing must not do; the signing
# with a key file, the build's own signing step on its own.
# Included where release_options is read by the two release builds.
find_program(OPENSSL_EXECUTABLE openssl REQUIRED)
find_program(OSSLSIGNCODE_EXECUTABLE osslsigncode REQUIRED)
find_program(PKCS11_TOOL_EXECUTABLE pkcs11-tool REQUIRED)  # Debian: opensc
find_program(SOFTHSM2_UTIL_EXECUTABLE softhsm2-util REQUIRED)  # Debian: softhsm2
find_file(SOFTHSM2_MODULE libsofthsm2.so PATHS /usr/lib/softhsm /usr/lib/x86_64-linux-gnu/softhsm
  NO_CMAKE_FIND_ROOT_PATH
  REQUIRED)

# Made once per build folder.
set(signing ${CMAKE_BINARY_DIR}/signing)
set(signing_cert ${signing}/signer.pem)
set(signing_ca ${signing}/ca.pem)
set(signing_pass ${signing}/signer.pass)
set(signing_token_conf ${signing}/softhsm2.conf)
set(signing_key_uri_text "pkcs11:token=preinstaller-test;object=signer;type=private")
# Its semicolons written $<SEMICOLON>: the URI stays one argument of the commands it is given to.
string(REPLACE ";" "$<SEMICOLON>" signing_key_uri "${signing_key_uri_text}")
if(NOT EXISTS ${signing_cert} OR NOT EXISTS ${signing_pass} OR NOT EXISTS ${signing_token_conf})
  execute_process(COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/token.sh ${signing} ${SOFTHSM2_MODULE}
      ${OPENSSL_EXECUTABLE} ${PKCS11_TOOL_EXECUTABLE} ${SOFTHSM2_UTIL_EXECUTABLE}
    RESULT_VARIABLE token_result OUTPUT_QUIET ERROR_VARIABLE token_error)
  if(NOT token_result EQUAL 0)
    file(REMOVE ${signing_cert})
    message(FATAL_ERROR "token.sh could not make the test token: ${token_error}")
  endif()
endif()
set(release_base_options ${release_options})
# SoftHSM finds its token through SOFTHSM2_CONF, in the release builds' configure (which looks for
# the token) and build (which signs).
set(release_environment ${CMAKE_COMMAND} -E env SOFTHSM2_CONF=${signing_token_conf})
list(APPEND release_options -DPREINSTALLER_SIGN_PKCS11_MODULE=${SOFTHSM2_MODULE}
  "-DPREINSTALLER_SIGN_KEY=${signing_key_uri}" -DPREINSTALLER_SIGN_CERT=${signing_cert}
  -DPREINSTALLER_SIGN_CAFILE=${signing_ca} -DPREINSTALLER_SIGN_PASS_FILE=${signing_pass})

# A third release build, signed by PREINSTALLER_SIGN_COMMAND: a script of a site's own that signs
# through the same token with osslsigncode, at the time the build gives it. Its pre-installer must
# be release-a's, byte for byte. Only the pre-installer: hzl.exe signs the same way.
set(release_command ${CMAKE_BINARY_DIR}/release-command)
file(WRITE ${signing}/token-sign "#!/bin/sh
# A site's own signer: token-sign IN OUT, at the time SOURCE_DATE_EPOCH.
exec ${OSSLSIGNCODE_EXECUTABLE} sign -pkcs11module ${SOFTHSM2_MODULE} -key '${signing_key_uri_text}' \\
  -certs ${signing_cert} -readpass ${signing_pass} -h sha256 -time \"$SOURCE_DATE_EPOCH\" \\
  -in \"$1\" -out \"$2\"
")
ExternalProject_Add(windows_release_command
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${release_command}
  CONFIGURE_COMMAND ${release_environment} ${CMAKE_COMMAND} --preset windows-release
    -S <SOURCE_DIR> -B <BINARY_DIR> ${release_base_options}
    "-DPREINSTALLER_SIGN_COMMAND=sh ${signing}/token-sign {in} {out}"
    -DPREINSTALLER_SIGN_CAFILE=${signing_ca}
  BUILD_COMMAND ${release_environment} ${CMAKE_COMMAND} --build <BINARY_DIR> --target preinstaller
  BUILD_ALWAYS ON
  USES_TERMINAL_CONFIGURE ON
  USES_TERMINAL_BUILD ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${release_command}/bin/preinstaller.exe)

# windows_signing_<case>: signing.sh <case>.
foreach(case signed secrets stub_refused configure token step command command_build hzl_exe
    timestamp)
  add_test(NAME windows_signing_${case} COMMAND ${CMAKE_COMMAND} -E env
    RELEASE_A=${CMAKE_BINARY_DIR}/release-a RELEASE_B=${CMAKE_BINARY_DIR}/release-b
    RELEASE_COMMAND=${release_command}
    SIGNING=${signing} SOFTHSM2_CONF=${signing_token_conf} MODULE=${SOFTHSM2_MODULE}
    "KEY_URI=${signing_key_uri}" OPENSSL=${OPENSSL_EXECUTABLE} OSSLSIGNCODE=${OSSLSIGNCODE_EXECUTABLE}
    HZL_HOST=${PREINSTALLER_PACKER} BUNDLE_ROWS=${PREINSTALLER_BUNDLE_FOLDER}
    UNSIGNED=$<TARGET_FILE:preinstaller> SOURCE_DIR=${PROJECT_SOURCE_DIR}
    WINE_RUN=${WINE_RUN} HZL_EXE=$<TARGET_FILE:hzl>
    SCRATCH=${CMAKE_CURRENT_BINARY_DIR}/signing-${case}
    bash ${CMAKE_CURRENT_SOURCE_DIR}/signing.sh ${case})
  set_tests_properties(windows_signing_${case} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()
