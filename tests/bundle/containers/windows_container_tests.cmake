# The Windows container's tests (included by CMakeLists.txt): its reader and stub checks on a
# hand-made stub, its writer's output judged by readers we did not write: python3-pefile and
# 7-Zip, both installed by .ci/run.

add_executable(windows_container_tests windows_container_test.cpp)
target_link_libraries(windows_container_tests PRIVATE bundle_containers GTest::gtest_main)
target_compile_definitions(windows_container_tests PRIVATE
  PE_STUB_FIXTURE="${CMAKE_CURRENT_SOURCE_DIR}/pe_stub_fixture.exe"
  BRANDING_STUB="${CMAKE_CURRENT_SOURCE_DIR}/pe_branding_fixture.exe"
  BRANDING_ICON="${CMAKE_CURRENT_SOURCE_DIR}/branding_fixture.ico")
gtest_discover_tests(windows_container_tests DISCOVERY_TIMEOUT 30)

# The writer as a command, for the judge.
add_executable(windows_container_tool windows_container_tool.cpp)
target_link_libraries(windows_container_tool PRIVATE bundle_containers)

include(${CMAKE_CURRENT_LIST_DIR}/judges.cmake)
set(judge ${CMAKE_CURRENT_SOURCE_DIR}/windows_judge.py)
set(fixture ${CMAKE_CURRENT_SOURCE_DIR}/pe_stub_fixture.exe)
set(vectors ${PROJECT_SOURCE_DIR}/tests/data/vectors)

# windows_judge_<name>: the hand-made stub with the given rows, judged.
function(_windows_judge name)
  if(NOT PEFILE_PYTHON OR NOT SEVEN_ZIP)
    # A judge that cannot run is a failure, not a skip: install python3-pefile and p7zip-full.
    add_test(NAME windows_judge_${name} COMMAND ${CMAKE_COMMAND} -E echo
      "needs a Python with pefile (python3-pefile) and 7z (p7zip-full); found: '${PEFILE_PYTHON}' '${SEVEN_ZIP}'")
    set_tests_properties(windows_judge_${name} PROPERTIES WILL_FAIL ON)
    return()
  endif()
  add_test(NAME windows_judge_${name}
    COMMAND ${PEFILE_PYTHON} ${judge} --write "$<TARGET_FILE:windows_container_tool> write"
      --stub ${fixture} --out ${CMAKE_CURRENT_BINARY_DIR}/judged_${name}.exe
      --sevenzip ${SEVEN_ZIP} ${ARGN})
endfunction()

# The ten rows of a bundle, of odd and even sizes, one of them empty.
_windows_judge(ten_rows
  Test1=${vectors}/random_64k.bin.hzl Test2=${vectors}/one.bin.hzl
  Test3=${vectors}/text_licenses.txt.hzl Test4=${vectors}/spaces_100.bin.hzl
  Test5=${vectors}/zeros_1m.bin.hzl Test6=${vectors}/text_de_cp1252.txt.hzl
  Test7=${vectors}/MANIFEST.tsv Test8=${vectors}/empty.bin.hzl
  Test9=${fixture} Test10=${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt)
# Names whose order differs between upper-cased code units and a comparison ignoring case: '_'
# lies between the upper- and the lower-case letters.
_windows_judge(key_order
  Zebra=${vectors}/one.bin.hzl A_B=${vectors}/spaces_100.bin.hzl AZ=${vectors}/one.bin.hzl
  ab=${vectors}/empty.bin.hzl A=${vectors}/MANIFEST.tsv)

# Branding: the hand-made stub with a version block and the icon group MAINICON, given an icon of
# two images and strings (one beyond the 16-bit plane, one key the block lacks, a fixed version).
if(PEFILE_PYTHON)
  add_test(NAME windows_judge_branding
    COMMAND ${PEFILE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/windows_branding_judge.py
      --write "$<TARGET_FILE:windows_container_tool> write"
      --stub ${CMAKE_CURRENT_SOURCE_DIR}/pe_branding_fixture.exe
      --out ${CMAKE_CURRENT_BINARY_DIR}/judged_branding.exe
      --icon ${CMAKE_CURRENT_SOURCE_DIR}/branding_fixture.ico
      "--version=CompanyName=Zandrø Søftware 𝄞" --version=FileVersion=2.3.40.65535
      "--version=LegalCopyright=© 2026" --version=Comments=
      Test1=${vectors}/one.bin.hzl Test2=${vectors}/text_de_cp1252.txt.hzl)
endif()
