# Branding of the Windows pre-installer (included by CMakeLists.txt): the host's hzl bundle on this
# build's stub with an icon and version strings, read back under Wine and by python3-pefile.
if(TARGET windows_probe AND TARGET preinstaller_stub AND TARGET bundle_files)
  set(_containers ${PROJECT_SOURCE_DIR}/tests/bundle/containers)
  find_program(WRESTOOL wrestool REQUIRED)
  # The host's hzl and hzl.exe on the stub; the windows-bundle preset given the CMake options.
  foreach(case hzl build)
    add_test(NAME windows_branding_${case} COMMAND ${CMAKE_COMMAND} -E env WINE_RUN=${WINE_RUN}
      HZL=${PREINSTALLER_PACKER} HZL_EXE=$<TARGET_FILE:hzl> STUB=$<TARGET_FILE:preinstaller_stub>
      BUNDLE_MANIFEST=${PREINSTALLER_BUNDLE_MANIFEST} ICON=${_containers}/branding_fixture.ico
      PROBE=$<TARGET_FILE:windows_probe> WRESTOOL=${WRESTOOL} SOURCE_DIR=${PROJECT_SOURCE_DIR}
      SCRATCH=${CMAKE_CURRENT_BINARY_DIR}/branding_build LOCALES=${locales}
      bash ${CMAKE_CURRENT_SOURCE_DIR}/branding.sh ${case})
    set_tests_properties(windows_branding_${case} PROPERTIES TIMEOUT 600
      FIXTURES_REQUIRED windows_locales)
  endforeach()

  # The stub's own version block, in its language and code page, given text beyond Latin-1.
  include(${_containers}/judges.cmake)
  add_test(NAME windows_branding_judged
    COMMAND ${CMAKE_COMMAND} -E env HZL=${PREINSTALLER_PACKER}
      BUNDLE_MANIFEST=${PREINSTALLER_BUNDLE_MANIFEST} PEFILE_PYTHON=${PEFILE_PYTHON}
      JUDGE=${_containers}/windows_branding_judge.py
      bash ${PROJECT_SOURCE_DIR}/tests/tools/hzl_branding_judge.sh
      --stub $<TARGET_FILE:preinstaller_stub>
      --out ${CMAKE_CURRENT_BINARY_DIR}/branded_stub.exe
      --icon ${_containers}/branding_fixture.ico
      "--version=CompanyName=Zandrø Søftware 𝄞" --version=ProductVersion=3.0.0.1
      "--version=FileDescription=Установка" --version=LegalTrademarks=)
endif()
