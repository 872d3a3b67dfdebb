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
