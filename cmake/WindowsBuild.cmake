# Set up the Windows build right after project(): the resources and the host tools the build runs
# and, in a build with tests, Wine as the emulator that runs the built programs and GoogleTest
# built from source. A build without tests needs only mingw-w64.
if(NOT WIN32)
  message(FATAL_ERROR "WindowsBuild.cmake belongs to the Windows cross build (cmake/mingw-w64-i686.cmake)")
endif()

# The PE header names Windows Vista (6.0) as the oldest system, as the application manifest does:
# the test builds import GetTickCount64 (winpthread), and the elevation query is Vista's.
add_link_options(-Wl,--major-os-version,6,--minor-os-version,0
  -Wl,--major-subsystem-version,6,--minor-subsystem-version,0)
# Every program is large-address aware: a 64-bit Windows gives it 4 GB of address space, not 2.
# The stub's flag lets hzl make larger Windows pre-installers (bundle/containers/
# windows_container.h); hzl.exe holds a whole pre-installer in memory for list, test and extract.
add_link_options(-Wl,--large-address-aware)

# include(CTest) comes later and defines BUILD_TESTING, on by default.
if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsWine.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsGoogleTest.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsHostTools.cmake)
