# hzl list, test and extract on pre-installers that the containers' writers make from this build's
# Linux stub, the hand-made PE stub of the container tests and the rows this build embeds.
if(TARGET preinstaller_stub AND TARGET preinstaller AND TARGET bundle_files)
  include(${PROJECT_SOURCE_DIR}/tests/bundle/containers/judges.cmake)
  add_executable(hzl_installer_tests installers_test.cpp hzl_run.cpp)
  target_link_libraries(hzl_installer_tests PRIVATE bundle_containers test_support GTest::gtest_main)
  target_compile_definitions(hzl_installer_tests PRIVATE HZL_PATH="$<TARGET_FILE:hzl>"
    LINUX_STUB="$<TARGET_FILE:preinstaller_stub>"
    WINDOWS_STUB="${PROJECT_SOURCE_DIR}/tests/bundle/containers/pe_stub_fixture.exe"
    PREINSTALLER_EXE="$<TARGET_FILE:preinstaller>" BUNDLE_MANIFEST="${PREINSTALLER_BUNDLE_MANIFEST}"
    BRANDING_STUB="${PROJECT_SOURCE_DIR}/tests/bundle/containers/pe_branding_fixture.exe"
    BRANDING_ICON="${PROJECT_SOURCE_DIR}/tests/bundle/containers/branding_fixture.ico"
    PYTHON="${PEFILE_PYTHON}" INSTALLERS_JUDGE="${CMAKE_CURRENT_SOURCE_DIR}/installers_judge.py"
    SYNC_COUNTER="$<TARGET_FILE:sync_counter>" OLD_FORMAT="${CMAKE_CURRENT_SOURCE_DIR}/old_format")
  add_dependencies(hzl_installer_tests hzl preinstaller_stub preinstaller bundle_files sync_counter)
  gtest_discover_tests(hzl_installer_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
endif()
