// Changes an executable's resources with the system's own resource editor, as resource editors
// and build tools do: adds RCDATA "EDITED" (language 0) and keeps everything else.
//   resource_editor_probe FILE
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: resource_editor_probe FILE\n", stderr);
    return 2;
  }
  HANDLE update = BeginUpdateResourceA(argv[1], FALSE);
  if (update == nullptr) {
    std::fprintf(stderr, "BeginUpdateResource: error %lu\n", GetLastError());
    return 1;
  }
  static char added[] = "added by the system's resource editor";
  if (!UpdateResourceA(update, MAKEINTRESOURCEA(10), "EDITED", 0, added, sizeof added)) {
    std::fprintf(stderr, "UpdateResource: error %lu\n", GetLastError());
    EndUpdateResourceA(update, TRUE);
    return 1;
  }
  if (!EndUpdateResourceA(update, FALSE)) {
    std::fprintf(stderr, "EndUpdateResource: error %lu\n", GetLastError());
    return 1;
  }
  return 0;
}
