// hzl bundle: a pre-installer made from a stub and a folder holding the bundle's rows, without a
// compiler. The rows go in as the stub's kind keeps them: "FILE" resources in a new resource
// section of a Windows stub, an ELF section of their own in a Linux one.
#pragma once

#include <string>

#include "tools/hzl/options.h"

namespace hzl {

// The stub that hzl bundle uses without --stub: beside the hzl program itself, where cmake
// --install puts it (BIN/../lib/preinstaller/stub, stub.exe for the Windows hzl).
std::string DefaultStub();

// Reads every row of the bundle table from `folder` (a compressed row packed, or as the plain
// file it is packed from at the best level), checks them as the build does, and writes the
// pre-installer to -o OUTPUT or the default name of the stub's kind under the rules of every hzl
// output. Raises FileError naming the file at fault; nothing is written then.
void Bundle(const Options& options, const std::string& folder);

}  // namespace hzl
