# The C library of the Linux stub. A stub linked against the build machine's glibc starts only on
# systems whose glibc is as new as the build machine's; one linked statically against musl needs
# nothing of the machine it runs on: no program interpreter, no library, no symbol version.
#
#   PREINSTALLER_STUB_LIBC  musl | system | auto
#     musl: the stub is a static position-independent executable linked against musl (Debian's
#     musl-tools and musl-dev); configure stops with one line when musl is not installed. system:
#     the machine's C library, as every other program of the build. auto (the default): musl where
#     it is installed and the compiler is GCC, the machine's C library otherwise, and under the
#     sanitizers and the fuzzers, whose runtimes need glibc.
#   PREINSTALLER_STUB_MUSL
#     Set to ON when the stub is linked against musl.
#
#   preinstaller_musl_program(<target>)
#     Builds the executable <target> against musl: its own sources, and a copy of each library it
#     links, directly or through others (named <library>_musl), each compiled from the same
#     sources with the same options, definitions and include folders as the library, against
#     musl's headers and the header-only part of libstdc++; linked without libstdc++ and without
#     the exception runtime, which nothing of the stub uses (a use would fail the link). The
#     libraries themselves stay as they are, for the tests, which link them with the machine's C
#     library. Does nothing unless PREINSTALLER_STUB_MUSL.
#
# libstdc++'s headers are configured for glibc: the compatibility folder platform/runtime/musl
# comes first in the search and gives them the two names of glibc's that they use.

set(PREINSTALLER_STUB_LIBC "auto" CACHE STRING
  "The C library of the Linux stub: musl, system, or auto (musl where it is installed)")
set_property(CACHE PREINSTALLER_STUB_LIBC PROPERTY STRINGS auto musl system)
set(PREINSTALLER_STUB_MUSL OFF)

function(preinstaller_musl_program)
endfunction()

if(WIN32 OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR PREINSTALLER_STUB_LIBC STREQUAL "system")
  return()
endif()
if(NOT PREINSTALLER_STUB_LIBC MATCHES "^(auto|musl)$")
  message(FATAL_ERROR " PREINSTALLER_STUB_LIBC is \"${PREINSTALLER_STUB_LIBC}\": give musl, system or auto")
endif()

# Where Debian's musl-dev puts it, and where musl's own installation does.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
find_path(PREINSTALLER_MUSL_INCLUDE_DIR NAMES stdio.h sys/auxv.h NO_DEFAULT_PATH
  PATHS /usr/include/${processor}-linux-musl /usr/lib/musl/include /usr/local/musl/include)
find_path(PREINSTALLER_MUSL_LIB_DIR NAMES rcrt1.o libc.a NO_DEFAULT_PATH
  PATHS /usr/lib/${processor}-linux-musl /usr/lib/musl/lib /usr/local/musl/lib)

set(why "")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(why "the compiler is ${CMAKE_CXX_COMPILER_ID}, not GCC")
elseif(PREINSTALLER_SANITIZE OR PREINSTALLER_FUZZ)
  set(why "the sanitizers need the machine's C library")
elseif(NOT PREINSTALLER_MUSL_INCLUDE_DIR OR NOT PREINSTALLER_MUSL_LIB_DIR)
  set(why "musl is not installed (apt-get install musl-tools musl-dev)")
endif()
if(why)
  if(PREINSTALLER_STUB_LIBC STREQUAL "musl")
    message(FATAL_ERROR " PREINSTALLER_STUB_LIBC=musl, but ${why}; or configure with"
      " -DPREINSTALLER_STUB_LIBC=system for a stub that needs the machine's glibc")
  endif()
  return()
endif()

# GCC's own parts of a link: its start and end objects, libgcc and its freestanding headers; and
# libstdc++'s header folders, those of the compiler's search that name c++.
foreach(part crtbeginS.o crtendS.o include)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${part}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(MAKE_C_IDENTIFIER "${part}" name)
  set(gcc_${name} ${path})
endforeach()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
  OUTPUT_VARIABLE gcc_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
set(libstdcxx_headers "")
foreach(folder IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(folder MATCHES "/c\\+\\+/")
    list(APPEND libstdcxx_headers ${folder})
  endif()
endforeach()
foreach(path IN ITEMS ${gcc_crtbeginS_o} ${gcc_crtendS_o} ${gcc_include} ${gcc_libgcc}
    ${PREINSTALLER_MUSL_LIB_DIR}/rcrt1.o ${PREINSTALLER_MUSL_LIB_DIR}/libc.a)
  if(NOT EXISTS ${path})
    set(why "${path} is missing")
  endif()
endforeach()
if(NOT libstdcxx_headers)
  set(why "the compiler names no libstdc++ header folder")
endif()
if(why)
  if(PREINSTALLER_STUB_LIBC STREQUAL "musl")
    message(FATAL_ERROR " PREINSTALLER_STUB_LIBC=musl, but ${why}")
  endif()
  return()
endif()

set(PREINSTALLER_STUB_MUSL ON)
# No unwind tables either: nothing unwinds the stub's stack (no exceptions; a debugger reads the
# debug file's frame information).
set(musl_compile_options -fno-asynchronous-unwind-tables -fno-unwind-tables -nostdinc
  "SHELL:-isystem ${PROJECT_SOURCE_DIR}/platform/runtime/musl")
foreach(folder IN LISTS libstdcxx_headers ITEMS ${PREINSTALLER_MUSL_INCLUDE_DIR} ${gcc_include})
  list(APPEND musl_compile_options "SHELL:-isystem ${folder}")
endforeach()
# Start objects before the program's own, end objects after every library.
set(musl_link_options -fno-asynchronous-unwind-tables -fno-unwind-tables -static-pie -nostdlib
  -Wl,-z,noseparate-code
  ${PREINSTALLER_MUSL_LIB_DIR}/rcrt1.o ${PREINSTALLER_MUSL_LIB_DIR}/crti.o ${gcc_crtbeginS_o})
# musl's libc.a, then libgcc and the end objects: every copy links it, so that it comes after each
# of them in the link.
add_library(musl_libc STATIC IMPORTED)
set_target_properties(musl_libc PROPERTIES IMPORTED_LOCATION ${PREINSTALLER_MUSL_LIB_DIR}/libc.a
  INTERFACE_LINK_LIBRARIES "${gcc_libgcc};${gcc_crtendS_o};${PREINSTALLER_MUSL_LIB_DIR}/crtn.o")

# Replaces each target of a link list by its copy for musl, made on first use.
function(_preinstaller_musl_links out)
  set(links "")
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(name ${CMAKE_MATCH_1})
      _preinstaller_musl_copy(${name})
      if(TARGET ${name})
        list(APPEND links "$<LINK_ONLY:${name}_musl>")
      else()
        list(APPEND links "${item}")
      endif()
    elseif(TARGET ${item})
      _preinstaller_musl_copy(${item})
      list(APPEND links ${item}_musl)
    else()
      list(APPEND links "${item}")
    endif()
  endforeach()
  set(${out} "${links}" PARENT_SCOPE)
endfunction()

# The copy for musl of the library `target`, with the same sources, usage and links.
function(_preinstaller_musl_copy target)
  if(NOT TARGET ${target} OR TARGET ${target}_musl)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    _preinstaller_musl_copy(${aliased})
    add_library(${target}_musl ALIAS ${aliased}_musl)
    return()
  endif()
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(absolute "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<" OR IS_ABSOLUTE "${source}")
      list(APPEND absolute "${source}")
    else()
      list(APPEND absolute "${source_dir}/${source}")
    endif()
  endforeach()
  if(type STREQUAL "STATIC_LIBRARY")
    add_library(${target}_musl STATIC ${absolute})
  elseif(type STREQUAL "OBJECT_LIBRARY")
    add_library(${target}_musl OBJECT ${absolute})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    add_library(${target}_musl INTERFACE)
  else()
    message(FATAL_ERROR " ${target}: a ${type} cannot be built again for musl")
  endif()
  _preinstaller_musl_usage(${target} ${target}_musl)
endfunction()

# Gives `copy` the compile settings, usage requirements and links of `target`.
function(_preinstaller_musl_usage target copy)
  get_target_property(type ${target} TYPE)
  set(properties INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
    INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_FEATURES INTERFACE_LINK_OPTIONS)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND properties INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
      COMPILE_FEATURES INTERPROCEDURAL_OPTIMIZATION CXX_STANDARD)
  endif()
  foreach(property IN LISTS properties)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    else()
      set_property(TARGET ${copy} PROPERTY ${property})
    endif()
  endforeach()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    _preinstaller_musl_links(interface ${interface})
    set_property(TARGET ${copy} PROPERTY INTERFACE_LINK_LIBRARIES "${interface}")
  endif()
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
      _preinstaller_musl_links(links ${links})
      set_property(TARGET ${copy} PROPERTY LINK_LIBRARIES "${links}")
    endif()
    target_compile_options(${copy} PRIVATE ${musl_compile_options})
  endif()
  target_link_libraries(${copy} INTERFACE musl_libc)
endfunction()

function(preinstaller_musl_program target)
  get_target_property(links ${target} LINK_LIBRARIES)
  if(links)
    _preinstaller_musl_links(links ${links})
    set_property(TARGET ${target} PROPERTY LINK_LIBRARIES "${links}")
  endif()
  target_compile_options(${target} PRIVATE ${musl_compile_options})
  target_link_options(${target} PRIVATE ${musl_link_options})
  target_link_libraries(${target} PRIVATE musl_libc)
endfunction()
