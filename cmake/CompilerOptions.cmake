# Warning and sanitizer flags shared by every target of the project. Warnings are errors where
# CMAKE_COMPILE_WARNING_AS_ERROR says so (every preset; --compile-no-warning-as-error lifts it).
add_compile_options(-Wall -Wextra)
if(PREINSTALLER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(PREINSTALLER_FUZZ)
  # The fuzzer's coverage and the sanitizers on every library, not only on the fuzz targets, so
  # that the fuzzer is guided by and checks the code under test; the targets link libFuzzer. No
  # tracing of comparisons: in the decoder's climbs it took two thirds of the time, and the
  # inputs' few magic words come from the dictionaries.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-coverage=trace-cmp
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# preinstaller_without_exceptions(<target>...): builds each target's own sources without C++
# exceptions and RTTI. For everything the stub links (the platform layer, the expansion, the Linux
# container's reader, the product): its errors are values, and it carries none of the runtime's
# exception machinery. PRIVATE: the tests and hzl that link these libraries keep theirs.
function(preinstaller_without_exceptions)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  endforeach()
endfunction()
