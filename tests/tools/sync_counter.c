/* Preloaded into hzl by its tests: notes every fsync and fdatasync, with the path of the
   descriptor, one line each, in the file that HZL_SYNC_LOG names, then makes the real call. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Note(const char* call, int fd) {
  const char* log = getenv("HZL_SYNC_LOG");
  if (log == NULL) return;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  char line[4200];
  const int size = snprintf(line, sizeof line, "%s %s\n", call, path);
  const int out = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) return;
  if (write(out, line, (size_t)size) < 0) {
  }
  close(out);
}

int fsync(int fd) {
  Note("fsync", fd);
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}

int fdatasync(int fd) {
  Note("fdatasync", fd);
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  return real(fd);
}
