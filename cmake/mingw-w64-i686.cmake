# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (i686-w64-mingw32): GUI programs that
# carry the C and C++ runtimes inside, so they run on a bare Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_TRIPLE i686-w64-mingw32)
# With tests, the POSIX thread model: its libstdc++ has std::mutex and friends, which GoogleTest
# needs; the win32 model of GCC 12 lacks them. winpthread is then linked in statically like the
# rest. Without tests the programs have one thread and take the win32 model, which brings no
# thread library. Chosen at the first configure of a build folder (-DBUILD_TESTING=OFF).
if(DEFINED BUILD_TESTING AND NOT BUILD_TESTING)
  set(MINGW_THREADS win32)
else()
  set(MINGW_THREADS posix)
endif()
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-${MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-${MINGW_THREADS})
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
# SSE2, which every Windows that this product supports requires of its processor: the decoder's
# model update searches its weight table eight entries at a time with it.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLLs beside a program or library: everything is linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# This project's Windows setup (Wine, GoogleTest, resources, host tools), run right after its
# project() call, whether the build comes from the windows preset or from this file alone.
set(CMAKE_PROJECT_preinstaller_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/WindowsBuild.cmake)
