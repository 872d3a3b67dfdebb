# hzl bundle --icon and --version: the options and their refusals, run as a user runs hzl, and a
# branded pre-installer read back by python3-pefile.
if(TARGET preinstaller_stub AND TARGET bundle_files)
  set(_containers ${PROJECT_SOURCE_DIR}/tests/bundle/containers)
  add_executable(hzl_branding_tests hzl_branding_test.cpp hzl_run.cpp)
  target_link_libraries(hzl_branding_tests PRIVATE hzl_tool test_support GTest::gtest_main)
  target_compile_definitions(hzl_branding_tests PRIVATE HZL_PATH="$<TARGET_FILE:hzl>"
    LINUX_STUB="$<TARGET_FILE:preinstaller_stub>"
    WINDOWS_STUB="${_containers}/pe_stub_fixture.exe"
    BRANDING_STUB="${_containers}/pe_branding_fixture.exe"
    BRANDING_ICON="${_containers}/branding_fixture.ico"
    BUNDLE_MANIFEST="${PREINSTALLER_BUNDLE_MANIFEST}")
  add_dependencies(hzl_branding_tests hzl preinstaller_stub bundle_files)
  gtest_discover_tests(hzl_branding_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)

  include(${_containers}/judges.cmake)
  if(PEFILE_PYTHON)
    add_test(NAME hzl_branding_judged
      COMMAND ${CMAKE_COMMAND} -E env HZL=$<TARGET_FILE:hzl>
        BUNDLE_MANIFEST=${PREINSTALLER_BUNDLE_MANIFEST} PEFILE_PYTHON=${PEFILE_PYTHON}
        JUDGE=${_containers}/windows_branding_judge.py
        bash ${CMAKE_CURRENT_SOURCE_DIR}/hzl_branding_judge.sh
        --stub ${_containers}/pe_branding_fixture.exe
        --out ${CMAKE_CURRENT_BINARY_DIR}/branded_by_hzl.exe
        --icon ${_containers}/branding_fixture.ico
        "--version=CompanyName=Zandrø Søftware 𝄞" --version=FileVersion=2.3.40.65535
        --version=ProductVersion=7.0 "--version=LegalCopyright=© 2026" --version=Comments=)
    set_tests_properties(hzl_branding_judged PROPERTIES TIMEOUT 120)
    # The vendor's block by the rule: a short FileVersion alone gives both versions, a
    # ProductVersion alone both, no version 1.0.0.0; a key given twice its last value. None of
    # the stub's strings stays (its CompanyName, FileDescription and the fixed 1.0.0.13).
    foreach(case IN ITEMS
        "file_only|--version=FileVersion=2.1|--version=LegalTrademarks=Acme"
        "product_only|--version=ProductVersion=3|--version=InternalName=acme"
        "no_version|--version=ProductName=Acme|--version=ProductName=Acme Tools"
        "both|--version=FileVersion=4.3.2|--version=ProductVersion=00009.8")
      string(REPLACE "|" ";" words "${case}")
      list(POP_FRONT words name)
      add_test(NAME hzl_branding_judged_${name}
        COMMAND ${CMAKE_COMMAND} -E env HZL=$<TARGET_FILE:hzl>
          BUNDLE_MANIFEST=${PREINSTALLER_BUNDLE_MANIFEST} PEFILE_PYTHON=${PEFILE_PYTHON}
          JUDGE=${_containers}/windows_branding_judge.py
          bash ${CMAKE_CURRENT_SOURCE_DIR}/hzl_branding_judge.sh
          --stub ${_containers}/pe_branding_fixture.exe
          --out ${CMAKE_CURRENT_BINARY_DIR}/branded_${name}.exe ${words})
      set_tests_properties(hzl_branding_judged_${name} PROPERTIES TIMEOUT 120)
    endforeach()
  else()
    # A judge that cannot run is a failure, not a skip: install python3-pefile.
    add_test(NAME hzl_branding_judged COMMAND ${CMAKE_COMMAND} -E echo "needs python3-pefile")
    set_tests_properties(hzl_branding_judged PROPERTIES WILL_FAIL ON)
  endif()
endif()
