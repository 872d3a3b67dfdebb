// Compiling against musl with libstdc++'s headers, which are configured for glibc: what of glibc's
// those headers name, given after musl's own <features.h>. First in the search path of the stub's
// musl build only (cmake/Musl.cmake); no other build sees it. Declarations only: the library code
// that would use them (locales, streams, threads) is not linked into the stub, and a use of it
// fails the stub's link, which has no libstdc++.
#pragma once

#include_next <features.h>

// No glibc version: every test of one takes the branch for a C library that is not glibc.
#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif

#define __NEED_locale_t
#define __NEED_clockid_t
#define __NEED_time_t
#define __NEED_struct_timespec
#define __NEED_pthread_cond_t
#define __NEED_pthread_mutex_t
#include <bits/alltypes.h>

// glibc's internal name of the locale type, with which <bits/c++locale.h> declares its own.
typedef locale_t __locale_t;

#ifdef __cplusplus
// The classification bits that <bits/ctype_base.h> builds its masks from: distinct bits, as
// glibc's are; nothing of the stub classifies characters through the library's facets.
enum {
  _ISupper = 1 << 0, _ISlower = 1 << 1, _ISalpha = 1 << 2, _ISdigit = 1 << 3,
  _ISxdigit = 1 << 4, _ISspace = 1 << 5, _ISprint = 1 << 6, _ISgraph = 1 << 7,
  _ISblank = 1 << 8, _IScntrl = 1 << 9, _ISpunct = 1 << 10, _ISalnum = 1 << 11,
};

// A glibc call that <bits/std_mutex.h> names in an inline function (a condition variable's wait on
// a chosen clock); declared so that the header compiles.
extern "C" int pthread_cond_clockwait(pthread_cond_t*, pthread_mutex_t*, clockid_t,
                                      const struct timespec*);
#endif
