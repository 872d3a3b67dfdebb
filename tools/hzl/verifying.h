// hzl verify: a published pre-installer checked against the folder and stub it was made from,
// byte for byte, its Authenticode signature aside.
#pragma once

#include <string>

#include "tools/hzl/options.h"

namespace hzl {

// Makes the pre-installer that hzl bundle would make of options.against with the same stub and
// branding, as a stream, and compares it with `installer`, read in pieces as the stream goes: a
// signed one with its certificate table, the padding in front of it and its directory entry taken
// off, its checksum as the unsigned file's. Prints hzl's version and the stub's format, whether
// the installer is signed, and that it holds the same bytes or the first part that differs.
// Returns 0 when the same, 1 when it differs or the folder is refused (as hzl bundle reports it);
// a file that cannot be read raises FileError naming it.
int Verify(const Options& options, const std::string& installer);

}  // namespace hzl
