# The rows a pre-installer built on the sample bundle must carry, for the tests: the bytes of each
# row (a compressed row that the folder gives plain packed here with hzl pack at the best level, as
# hzl bundle packs it), and a manifest of one tab-separated line per row (tests/support/
# bundle_manifest.h reads it): resource, file name, those bytes' file, how the folder gives it
# (plain, packed or unpacked) and, for unpacked, the folder's plain file.
#
#   preinstaller_bundle_manifest(<target> FOLDER_FILES <file>... OUTPUT_DIR <dir>
#                                [DEPENDS <target>...])
#     <target> (built by default) makes the rows' bytes of the folder whose files, one per row in
#     table order, are FOLDER_FILES; DEPENDS are the targets that make those files. The manifest is
#     <dir>/manifest.tsv, the packed rows go to <dir>/packed/. Sets <target>_MANIFEST to the
#     manifest and <target>_FILES to each row's bytes' file, in table order.
function(preinstaller_bundle_manifest target)
  cmake_parse_arguments(PARSE_ARGV 1 rows "" "OUTPUT_DIR" "FOLDER_FILES;DEPENDS")
  list(LENGTH rows_FOLDER_FILES count)
  list(LENGTH PREINSTALLER_BUNDLE_NAMES rows_count)
  if(NOT rows_OUTPUT_DIR OR NOT count EQUAL rows_count OR rows_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "preinstaller_bundle_manifest(${target}): FOLDER_FILES (one per row,"
      " ${rows_count}) OUTPUT_DIR <dir> [DEPENDS ...] expected")
  endif()
  set(packed ${rows_OUTPUT_DIR}/packed)
  set(files "")
  set(built "")
  set(manifest "")
  foreach(resource name form file IN ZIP_LISTS
      PREINSTALLER_BUNDLE_RESOURCES PREINSTALLER_BUNDLE_NAMES PREINSTALLER_BUNDLE_FORMS
      rows_FOLDER_FILES)
    get_filename_component(given_name ${file} NAME)
    set(packed_from "")
    if(form STREQUAL "Plain")
      set(given plain)
    elseif(given_name STREQUAL name)
      set(given packed)
    else()
      set(given unpacked)
      set(packed_from ${file})
      set(file ${packed}/${name})
      preinstaller_hzl_command(pack COMMAND ${PREINSTALLER_PACKER} pack -9 -q -f -o ${file}
        ${packed_from})
      add_custom_command(OUTPUT ${file} COMMAND ${pack}
        DEPENDS ${packed_from} ${PREINSTALLER_PACKER_TARGET}
        COMMENT "Packing bundle file ${name} for the tests" VERBATIM)
      list(APPEND built ${file})
    endif()
    list(APPEND files ${file})
    string(APPEND manifest "${resource}\t${name}\t${file}\t${given}\t${packed_from}\n")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${built} ${rows_FOLDER_FILES})
  if(rows_DEPENDS)
    add_dependencies(${target} ${rows_DEPENDS})
  endif()
  file(GENERATE OUTPUT ${rows_OUTPUT_DIR}/manifest.tsv CONTENT "${manifest}")
  set(${target}_MANIFEST ${rows_OUTPUT_DIR}/manifest.tsv PARENT_SCOPE)
  set(${target}_FILES "${files}" PARENT_SCOPE)
endfunction()
