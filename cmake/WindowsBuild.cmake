# Set up the Windows build right after project(): Wine as the emulator that runs the built
# programs, GoogleTest built from source, and the host tools the build runs.
if(NOT WIN32)
  message(FATAL_ERROR "WindowsBuild.cmake belongs to the Windows cross build (cmake/mingw-w64-i686.cmake)")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/WindowsWine.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsGoogleTest.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsHostTools.cmake)
