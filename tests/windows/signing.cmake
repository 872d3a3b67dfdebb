# Signing in the Windows release build. The two release builds of the test build (release-a and
# release-b) are signed with a throwaway certificate made here, its key encrypted and its password
# in a file, so that the release tests (the end-to-end runs, the identical bytes of two builds)
# run against signed programs; the tests below check the signatures and what signing must not do.
# Included where release_options is read by the two release builds.
find_program(OPENSSL_EXECUTABLE openssl REQUIRED)
find_program(OSSLSIGNCODE_EXECUTABLE osslsigncode REQUIRED)

# Made once per build folder: a self-signed code-signing certificate for ten years.
set(signing ${CMAKE_BINARY_DIR}/signing)
set(signing_cert ${signing}/signer.pem)
set(signing_key ${signing}/signer-key.pem)
set(signing_pass ${signing}/signer.pass)
if(NOT EXISTS ${signing_cert} OR NOT EXISTS ${signing_key} OR NOT EXISTS ${signing_pass})
  file(MAKE_DIRECTORY ${signing})
  string(RANDOM LENGTH 24 password)
  file(WRITE ${signing_pass} "${password}\n")
  unset(password)
  execute_process(
    COMMAND ${OPENSSL_EXECUTABLE} req -x509 -newkey rsa:2048 -days 3650
      -subj "/CN=Preinstaller throwaway test signer"
      -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning"
      -passout file:${signing_pass} -keyout ${signing_key} -out ${signing_cert}
    RESULT_VARIABLE openssl_result OUTPUT_QUIET ERROR_VARIABLE openssl_error)
  if(NOT openssl_result EQUAL 0)
    file(REMOVE ${signing_cert} ${signing_key})
    message(FATAL_ERROR "openssl could not make the test signer: ${openssl_error}")
  endif()
endif()
list(APPEND release_options -DPREINSTALLER_SIGN_CERT=${signing_cert}
  -DPREINSTALLER_SIGN_KEY=${signing_key} -DPREINSTALLER_SIGN_PASS_FILE=${signing_pass})

# windows_signing_<case>: signing.sh <case>.
foreach(case signed secrets stub_refused configure step hzl_exe timestamp)
  add_test(NAME windows_signing_${case} COMMAND ${CMAKE_COMMAND} -E env
    RELEASE_A=${CMAKE_BINARY_DIR}/release-a RELEASE_B=${CMAKE_BINARY_DIR}/release-b
    SIGNING=${signing} OPENSSL=${OPENSSL_EXECUTABLE} OSSLSIGNCODE=${OSSLSIGNCODE_EXECUTABLE}
    HZL_HOST=${PREINSTALLER_PACKER} BUNDLE_ROWS=${PREINSTALLER_BUNDLE_FOLDER}
    UNSIGNED=$<TARGET_FILE:preinstaller> SOURCE_DIR=${PROJECT_SOURCE_DIR}
    WINE_RUN=${WINE_RUN} HZL_EXE=$<TARGET_FILE:hzl>
    SCRATCH=${CMAKE_CURRENT_BINARY_DIR}/signing-${case}
    bash ${CMAKE_CURRENT_SOURCE_DIR}/signing.sh ${case})
  set_tests_properties(windows_signing_${case} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()
