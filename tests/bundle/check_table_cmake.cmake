# Fails unless bundle/bundle_table.cmake is what bundle_table_cmake prints from the C++ table.
#   cmake -DGENERATOR=<bundle_table_cmake> -DCHECKED_IN=<bundle/bundle_table.cmake> -P check_table_cmake.cmake
execute_process(COMMAND ${GENERATOR} OUTPUT_VARIABLE printed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${status}")
endif()
file(READ ${CHECKED_IN} checked_in)
if(NOT printed STREQUAL checked_in)
  message(FATAL_ERROR "${CHECKED_IN} is not what the table gives; run ${GENERATOR} > ${CHECKED_IN}\n"
    "printed:\n${printed}\nchecked in:\n${checked_in}")
endif()
