# The Windows container on the Windows build's own stub (included by tests/windows/CMakeLists.txt):
# hzl bundle's output judged by python3-pefile and 7-Zip, and the pre-installer changed by the
# system's resource editor under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/judges.cmake)
if(NOT PEFILE_PYTHON OR NOT SEVEN_ZIP)
  message(FATAL_ERROR "The Windows tests need a Python with pefile (python3-pefile) and 7z (p7zip-full)")
endif()
set(_containers ${CMAKE_CURRENT_LIST_DIR})

if(TARGET preinstaller_stub)
  add_test(NAME windows_judge_stub COMMAND ${CMAKE_COMMAND} -E env
    HZL=${PREINSTALLER_PACKER} STUB=$<TARGET_FILE:preinstaller_stub>
    BUNDLE_MANIFEST=${PREINSTALLER_BUNDLE_MANIFEST} PEFILE_PYTHON=${PEFILE_PYTHON}
    SEVEN_ZIP=${SEVEN_ZIP} JUDGE=${_containers}/windows_judge.py
    bash ${_containers}/windows_judge_hzl.sh)
endif()

# The release build's stub, stripped: only the string table of its long section names lies behind
# its sections.
if(DEFINED release_bundle_files_MANIFEST)
  add_test(NAME windows_judge_release_stub COMMAND ${CMAKE_COMMAND} -E env
    HZL=${PREINSTALLER_PACKER} STUB=${release_a}/lib/preinstaller/stub.exe
    BUNDLE_MANIFEST=${release_bundle_files_MANIFEST} PEFILE_PYTHON=${PEFILE_PYTHON}
    SEVEN_ZIP=${SEVEN_ZIP} JUDGE=${_containers}/windows_judge.py
    bash ${_containers}/windows_judge_hzl.sh)
endif()

if(TARGET preinstaller)
  add_executable(resource_editor_probe ${_containers}/resource_editor_probe.cpp)
  add_test(NAME windows_resource_editor
    COMMAND ${PEFILE_PYTHON} ${_containers}/windows_resource_editor.py
      --edit "${WINE_RUN} $<TARGET_FILE:resource_editor_probe>" $<TARGET_FILE:preinstaller>)
  set_tests_properties(windows_resource_editor PROPERTIES TIMEOUT 120)
endif()
