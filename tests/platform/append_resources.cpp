// Test helper: appends resources behind a linked executable, in the form hzl bundle writes.
//   append_resources EXECUTABLE TYPE NAME FILE [TYPE NAME FILE ...]
// Resources appended before are replaced.
#include <cstdio>
#include <exception>

#include "platform/posix/appended_resources.h"
#include "tests/support/test_files.h"

int main(int argc, char** argv) {
  if (argc < 2 || (argc - 2) % 3 != 0) {
    std::fputs("usage: append_resources EXECUTABLE [TYPE NAME FILE]...\n", stderr);
    return 2;
  }
  try {
    testing_support::Bytes image = testing_support::ReadFileBytes(argv[1]);
    image.resize(platform::appended::ImageSize(image.data(), image.size()));
    std::vector<platform::appended::Resource> resources;
    for (int i = 2; i < argc; i += 3) {
      resources.push_back({argv[i], argv[i + 1], testing_support::ReadFileBytes(argv[i + 2])});
    }
    platform::appended::Append(image, resources);
    testing_support::WriteFileBytes(argv[1], image);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "append_resources: %s\n", e.what());
    return 1;
  }
  return 0;
}
