# The bundle's rows as the build sees them, read from app/bundle_rows.def (the file the C++ table
# is made from), and the rules by which a folder of one's own provides them.
#
#   preinstaller_bundle_rows()
#     Sets, in the caller's scope, four lists with one entry per row in table order:
#     BUNDLE_RESOURCES (Test1 ...), BUNDLE_NAMES (Zandro.ex_ ...), BUNDLE_FORMS (Plain or
#     Compressed) and BUNDLE_SAMPLES (the sample bundle's source of each row).
#
#   preinstaller_bundle_folder(<folder>)
#     Finds the file of every row in <folder> and sets BUNDLE_INPUTS (the file of each row) and
#     BUNDLE_GIVEN (per row: "plain" for a plain row, "packed" for a compressed row given packed,
#     "unpacked" for one given as the plain file it is to be packed from). A compressed row such
#     as Setup.ex_ is given either packed, under its own name, or plain, under the name whose last
#     character the "_" replaced (Setup.exe). Anything else stops the configure with one line
#     naming the file and what is wrong. Needs preinstaller_bundle_rows() first.

set(PREINSTALLER_BUNDLE_ROWS_FILE ${CMAKE_CURRENT_LIST_DIR}/../app/bundle_rows.def)
# The signature of a compressed file and the size of its header (signature and stated length),
# as expand/hzl_format.h defines them for the code.
set(PREINSTALLER_HZL_SIGNATURE_HEX 21485a4c)  # "!HZL"
set(PREINSTALLER_HZL_HEADER_SIZE 8)

macro(_preinstaller_bundle_stop text)
  # The leading blank keeps CMake from wrapping the line.
  message(FATAL_ERROR " bundle: ${text}")
endmacro()

function(preinstaller_bundle_rows)
  get_filename_component(def "${PREINSTALLER_BUNDLE_ROWS_FILE}" ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  file(STRINGS ${def} lines REGEX "^BUNDLE_ROW")
  set(resources "")
  set(names "")
  set(forms "")
  set(samples "")
  set(quoted "\"([^\"]+)\"")
  set(comma "[ \t]*,[ \t]*")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES
        "^BUNDLE_ROW\\(${quoted}${comma}${quoted}${comma}(Plain|Compressed)${comma}${quoted}\\)[ \t]*$")
      message(FATAL_ERROR "${def}: a row the build cannot read: ${line}")
    endif()
    set(resource "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(form "${CMAKE_MATCH_3}")
    set(sample "${CMAKE_MATCH_4}")
    if(resource IN_LIST resources OR name IN_LIST names)
      message(FATAL_ERROR "${def}: a resource or file name given twice: ${line}")
    endif()
    if(form STREQUAL "Compressed" AND NOT name MATCHES "_$")
      message(FATAL_ERROR "${def}: the name of a compressed row ends in _: ${line}")
    endif()
    list(APPEND resources "${resource}")
    list(APPEND names "${name}")
    list(APPEND forms "${form}")
    list(APPEND samples "${sample}")
  endforeach()
  if(NOT resources)
    message(FATAL_ERROR "${def}: no rows")
  endif()
  set(BUNDLE_RESOURCES "${resources}" PARENT_SCOPE)
  set(BUNDLE_NAMES "${names}" PARENT_SCOPE)
  set(BUNDLE_FORMS "${forms}" PARENT_SCOPE)
  set(BUNDLE_SAMPLES "${samples}" PARENT_SCOPE)
endfunction()

# Stops unless <file> is a regular file.
function(_preinstaller_bundle_require file)
  if(IS_DIRECTORY "${file}")
    _preinstaller_bundle_stop("${file} is a folder, not a file")
  elseif(NOT EXISTS "${file}")
    _preinstaller_bundle_stop("${file} is missing")
  endif()
endfunction()

# Stops unless <file> starts with the header of a compressed file. Whether its stream is whole is
# for the decoder to say, at build time.
function(_preinstaller_bundle_require_packed file plain)
  file(SIZE "${file}" size)
  file(READ "${file}" head LIMIT ${PREINSTALLER_HZL_HEADER_SIZE} HEX)
  string(TOLOWER "${head}" head)
  string(FIND "${head}" "${PREINSTALLER_HZL_SIGNATURE_HEX}" at)
  if(NOT at EQUAL 0)
    _preinstaller_bundle_stop("${file} is not a compressed file (no !HZL signature); a plain file goes under its own name, ${plain}, and the build packs it")
  elseif(size LESS PREINSTALLER_HZL_HEADER_SIZE)
    _preinstaller_bundle_stop("${file} is cut short: ${size} bytes, less than the ${PREINSTALLER_HZL_HEADER_SIZE}-byte header of a compressed file")
  endif()
endfunction()

function(preinstaller_bundle_folder folder)
  set(inputs "")
  set(given "")
  foreach(name form IN ZIP_LISTS BUNDLE_NAMES BUNDLE_FORMS)
    set(file "${folder}/${name}")
    if(form STREQUAL "Plain")
      _preinstaller_bundle_require("${file}")
      list(APPEND inputs "${file}")
      list(APPEND given plain)
      continue()
    endif()
    # The plain forms: the name with another last character, and not the file of another row.
    string(REGEX REPLACE "_$" "" stem "${name}")
    file(GLOB candidates LIST_DIRECTORIES false CONFIGURE_DEPENDS "${folder}/${stem}?")
    set(plain "")
    foreach(candidate IN LISTS candidates)
      get_filename_component(candidate_name "${candidate}" NAME)
      if(NOT candidate_name IN_LIST BUNDLE_NAMES)
        list(APPEND plain "${candidate}")
      endif()
    endforeach()
    list(LENGTH plain plain_count)
    if(EXISTS "${file}" AND plain_count GREATER 0)
      list(GET plain 0 other)
      _preinstaller_bundle_stop("${file} and ${other} are two forms of one row: keep the packed or the plain one")
    elseif(plain_count GREATER 1)
      list(JOIN plain " and " both)
      _preinstaller_bundle_stop("${both} could each be the plain form of ${file}: keep one")
    elseif(plain_count EQUAL 1)
      list(APPEND inputs "${plain}")
      list(APPEND given unpacked)
    elseif(EXISTS "${file}")
      _preinstaller_bundle_require("${file}")
      _preinstaller_bundle_require_packed("${file}" "${folder}/${stem}?")
      list(APPEND inputs "${file}")
      list(APPEND given packed)
    else()
      _preinstaller_bundle_stop("${file} is missing, packed or as the plain file ${folder}/${stem}? it is packed from")
    endif()
  endforeach()
  # A changed file is checked again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})
  set(BUNDLE_INPUTS "${inputs}" PARENT_SCOPE)
  set(BUNDLE_GIVEN "${given}" PARENT_SCOPE)
endfunction()
