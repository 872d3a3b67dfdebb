# hzl list and test on pre-installers that hzl bundle made, their row directories patched by
# patch_installer.py, and the Linux layout behind the rows judged by readelf.
if(TARGET preinstaller_stub AND TARGET preinstaller)
  include(${PROJECT_SOURCE_DIR}/tests/bundle/containers/judges.cmake)
  if(PEFILE_PYTHON)
    add_executable(hzl_patched_installer_tests patched_installers_test.cpp hzl_run.cpp)
    target_link_libraries(hzl_patched_installer_tests PRIVATE test_support GTest::gtest_main)
    target_compile_definitions(hzl_patched_installer_tests PRIVATE HZL_PATH="$<TARGET_FILE:hzl>"
      LINUX_STUB="$<TARGET_FILE:preinstaller_stub>"
      WINDOWS_STUB="${PROJECT_SOURCE_DIR}/tests/bundle/containers/pe_stub_fixture.exe"
      PREINSTALLER_EXE="$<TARGET_FILE:preinstaller>" PYTHON="${PEFILE_PYTHON}"
      PATCHER="${CMAKE_CURRENT_SOURCE_DIR}/patch_installer.py"
      PADDING_JUDGE="${CMAKE_CURRENT_SOURCE_DIR}/elf_padding_judge.py")
    add_dependencies(hzl_patched_installer_tests hzl preinstaller_stub preinstaller)
    gtest_discover_tests(hzl_patched_installer_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
  else()
    # A judge that cannot run is a failure, not a skip: install python3-pefile.
    add_test(NAME hzl_patched_installer_tests COMMAND ${CMAKE_COMMAND} -E echo
      "needs a Python with pefile (python3-pefile)")
    set_tests_properties(hzl_patched_installer_tests PROPERTIES WILL_FAIL ON)
  endif()
endif()
