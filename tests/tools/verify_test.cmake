# hzl verify on pre-installers that hzl bundle made of this build's rows, on the Linux stub and
# the hand-made PE stubs, unsigned and signed by osslsigncode.
if(TARGET preinstaller_stub AND TARGET bundle_files)
  set(_containers ${PROJECT_SOURCE_DIR}/tests/bundle/containers)
  add_executable(hzl_verify_tests hzl_verify_test.cpp hzl_run.cpp)
  target_link_libraries(hzl_verify_tests PRIVATE bundle test_support GTest::gtest_main)
  target_compile_definitions(hzl_verify_tests PRIVATE HZL_PATH="$<TARGET_FILE:hzl>"
    HZL_VERSION="${PROJECT_VERSION}" LINUX_STUB="$<TARGET_FILE:preinstaller_stub>"
    WINDOWS_STUB="${_containers}/pe_stub_fixture.exe"
    BRANDING_STUB="${_containers}/pe_branding_fixture.exe"
    BRANDING_ICON="${_containers}/branding_fixture.ico"
    BUNDLE_MANIFEST="${PREINSTALLER_BUNDLE_MANIFEST}")
  add_dependencies(hzl_verify_tests hzl preinstaller_stub bundle_files)
  gtest_discover_tests(hzl_verify_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
endif()
