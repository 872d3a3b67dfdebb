# The programs as they ship (PREINSTALLER_RELEASE): built for size with link-time optimisation,
# the C++ runtime and libgcc linked in, no path of the build machine inside, and the same bytes
# from every build of one commit, whatever folders it is built in.
#
#   preinstaller_ship(<target>...)
#     Strips each program after its link and keeps its debug information beside it, in
#     <program>.debug, which the program names in its .gnu_debuglink section; writes its link map
#     to link-maps/<target>.map in the build folder. A Windows program's table of long section
#     names then lies in its last section's raw data, not behind the image. Does nothing unless
#     PREINSTALLER_RELEASE.
#
#   preinstaller_for_speed(<target>...)
#     Builds each library for speed (-O2) and outside the link-time optimisation, so that what it
#     compiles is linked as compiled and no size-optimised caller's build decides how its hot loops
#     come out. For hzl's own builds of the expansion and the packer; the stub keeps the small
#     ones. Does nothing unless PREINSTALLER_RELEASE, nor for Windows: mingw-w64's linker takes a
#     template instantiated both in such an object and in a link-time optimised one for two
#     definitions of it, so hzl.exe stays optimised as one, for size.
#
#   PREINSTALLER_SPEED_OPTIONS
#     The compile options of that build, for single sources of a library otherwise built for size.
#
#   preinstaller_ship_bundled(<target> <stub>)
#     For a program that hzl bundle has made from <stub>, after that step: its image is the
#     stub's, whose .gnu_debuglink names <stub's file name>.debug. That file is copied beside the
#     program under that name, and the program's own .debug, of the image the bundle replaced, is
#     removed. Does nothing unless PREINSTALLER_RELEASE.
#
#   preinstaller_self_contained(<target>...)
#     Links each Linux program statically, the C library included, as a position-independent
#     static executable (-static-pie): no program interpreter, no needed libraries, so it starts on
#     every x86-64 Linux, whatever its C library and its version. For hzl, which the vendors run on
#     their own build machines. Does nothing unless PREINSTALLER_RELEASE, nor for Windows (its
#     programs need only the system's DLLs already).
#   SHA256SUMS
#     Beside the programs that `cmake --install` puts down (hzl and the stub, each with its debug
#     file, which it installs too), the build writes SHA256SUMS, in the form that `sha256sum -c`
#     reads, with their paths as under the install prefix (bin/hzl, lib/preinstaller/stub); it is
#     installed at the prefix's top. Written after the signing: it holds the signed bytes.

# ---- The checksums, written by the build: cmake -DLIST=FILE -DOUTPUT=FILE -P Release.cmake -------
if(CMAKE_SCRIPT_MODE_FILE)
  # LIST: one line per program, its path under the prefix, a tab and its path in the build.
  file(STRINGS "${LIST}" entries)
  set(sums "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "^[^\t]+" installed "${entry}")
    string(REGEX REPLACE "^[^\t]+\t" "" built "${entry}")
    file(SHA256 "${built}" sum)
    string(APPEND sums "${sum}  ${installed}\n")
  endforeach()
  file(WRITE "${OUTPUT}.new" "${sums}")
  file(RENAME "${OUTPUT}.new" "${OUTPUT}")
  return()
endif()

function(preinstaller_for_speed)
endfunction()
set(PREINSTALLER_SPEED_OPTIONS "")
if(NOT PREINSTALLER_RELEASE)
  function(preinstaller_ship)
  endfunction()
  function(preinstaller_ship_bundled)
  endfunction()
  function(preinstaller_self_contained)
  endfunction()
  return()
endif()

if(NOT WIN32)
  set(PREINSTALLER_SPEED_OPTIONS -O2 -fno-lto)
  function(preinstaller_for_speed)
    foreach(target IN LISTS ARGN)
      set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION OFF)
      target_compile_options(${target} PRIVATE -O2)
    endforeach()
  endfunction()
endif()

if(NOT CMAKE_BUILD_TYPE STREQUAL "MinSizeRel")
  message(WARNING "PREINSTALLER_RELEASE builds for size: CMAKE_BUILD_TYPE should be MinSizeRel")
endif()
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "PREINSTALLER_RELEASE needs objcopy (CMAKE_OBJCOPY) to strip the programs")
endif()

# Whole-program optimisation: the release build has no test programs, on which GCC 12's LTO fails.
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)

# Debug information goes into the separate files only. Each function and object in a section of
# its own, so that the linker drops what nothing uses.
add_compile_options(-g -ffunction-sections -fdata-sections)
# No build-machine paths in programs or debug files: the sources are named relative to the source
# folder, generated files and the compile folder as build/. GCC tries the map given last first.
# The link takes them too: link-time optimisation compiles there, in the build folder.
set(prefix_maps -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
add_compile_options(${prefix_maps})
add_link_options(${prefix_maps} -Wl,--gc-sections)
if(NOT WIN32)
  # The cross toolchain links everything statically already (cmake/mingw-w64-i686.cmake).
  add_link_options(-static-libstdc++ -static-libgcc)
endif()

# The time stamp that PE linkers and objcopy write: SOURCE_DATE_EPOCH when the caller sets it,
# else the time of the commit being built, else 0; never the time of the build.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(PREINSTALLER_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(PREINSTALLER_SOURCE_DATE_EPOCH 0)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE git_result)
    if(git_result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(PREINSTALLER_SOURCE_DATE_EPOCH ${commit_time})
      # A new commit, checkout or rebase configures again, for the new commit's time.
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --absolute-git-dir
        OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(EXISTS "${git_dir}/logs/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
      endif()
    endif()
  endif()
endif()
set(PREINSTALLER_STAMPED ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${PREINSTALLER_SOURCE_DATE_EPOCH})
set(CMAKE_C_LINKER_LAUNCHER ${PREINSTALLER_STAMPED})
set(CMAKE_CXX_LINKER_LAUNCHER ${PREINSTALLER_STAMPED})

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/link-maps)
function(preinstaller_ship)
  # A Windows program's long section names (.gnu_debuglink's too) into its last section, so
  # that nothing lies behind the image (cmake/pe_names_inside.py).
  if(WIN32)
    find_program(PREINSTALLER_PYTHON NAMES python3 REQUIRED)
  endif()
  foreach(target IN LISTS ARGN)
    set(program $<TARGET_FILE:${target}>)
    set(names_inside "")
    if(WIN32)
      set(names_inside COMMAND ${PREINSTALLER_PYTHON} ${PROJECT_SOURCE_DIR}/cmake/pe_names_inside.py
        ${program})
    endif()
    target_link_options(${target} PRIVATE -Wl,-Map=${PROJECT_BINARY_DIR}/link-maps/${target}.map)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${PREINSTALLER_STAMPED} ${CMAKE_OBJCOPY} --only-keep-debug ${program} ${program}.debug
      COMMAND ${PREINSTALLER_STAMPED} ${CMAKE_OBJCOPY} --strip-all
        --add-gnu-debuglink=${program}.debug ${program}
      ${names_inside}
      COMMENT "Stripping ${target}, its debug information into ${target}.debug"
      VERBATIM)
  endforeach()
endfunction()

function(preinstaller_ship_bundled target stub)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${stub}>.debug
      $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:${stub}>.debug
    COMMAND ${CMAKE_COMMAND} -E rm -f $<TARGET_FILE:${target}>.debug
    COMMENT "The debug file of ${target}: the one its link names, $<TARGET_FILE_NAME:${stub}>.debug"
    VERBATIM)
endfunction()

function(preinstaller_self_contained)
  if(WIN32)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    # Still loaded at a random address: the objects are position-independent. g++ wraps the
    # -static-libstdc++ of the other programs in -Bstatic ... -Bdynamic, which would link the C
    # library's shared objects after it (with -static-pie, unlike -static): the whole link is
    # static here, so that option and -static-libgcc go.
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
    get_target_property(options ${target} LINK_OPTIONS)
    if(NOT options)
      set(options "")
    endif()
    list(REMOVE_ITEM options -static-libstdc++ -static-libgcc)
    set_property(TARGET ${target} PROPERTY LINK_OPTIONS ${options} -static-pie)
  endforeach()
endfunction()

# SHA256SUMS, once every directory has made its targets: the programs installed, by the folders
# their install rules name.
function(_preinstaller_checksums)
  include(GNUInstallDirs)
  set(list "")
  set(programs "")
  foreach(entry hzl=${CMAKE_INSTALL_BINDIR} preinstaller_stub=lib/preinstaller)
    string(REGEX REPLACE "=.*" "" target "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" folder "${entry}")
    if(NOT TARGET ${target})
      continue()
    endif()
    install(FILES $<TARGET_FILE:${target}>.debug DESTINATION ${folder})
    foreach(suffix "" .debug)
      string(APPEND list "${folder}/$<TARGET_FILE_NAME:${target}>${suffix}\t$<TARGET_FILE:${target}>${suffix}\n")
    endforeach()
    list(APPEND programs ${target})
  endforeach()
  set(sums ${PROJECT_BINARY_DIR}/SHA256SUMS)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CMakeFiles/SHA256SUMS.list CONTENT "${list}")
  add_custom_command(OUTPUT ${sums}
    COMMAND ${CMAKE_COMMAND} -DLIST=${PROJECT_BINARY_DIR}/CMakeFiles/SHA256SUMS.list -DOUTPUT=${sums}
      -P ${PROJECT_SOURCE_DIR}/cmake/Release.cmake
    DEPENDS ${programs} ${PROJECT_BINARY_DIR}/CMakeFiles/SHA256SUMS.list
    COMMENT "SHA256SUMS of the programs as they are installed"
    VERBATIM)
  add_custom_target(checksums ALL DEPENDS ${sums})
  install(FILES ${sums} DESTINATION .)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _preinstaller_checksums)
