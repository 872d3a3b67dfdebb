# GoogleTest for the Windows build, compiled from Debian's source package (which defines the
# GTest:: targets itself) and handed to the tests' find_package(GTest) through the redirect folder.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${GOOGLETEST_SOURCE_DIR} (Debian package googletest)")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
  "# GoogleTest is part of this build (cmake/WindowsGoogleTest.cmake).\nset(GTest_FOUND TRUE)\n")

# Into every test program: GoogleTest's thread watcher runs before the tests, so that no thread is
# still starting when a program ends (tests/support/gtest_watcher_windows.cpp).
target_sources(gtest_main INTERFACE ${PROJECT_SOURCE_DIR}/tests/support/gtest_watcher_windows.cpp)
