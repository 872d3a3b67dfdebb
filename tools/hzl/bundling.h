// hzl bundle: a pre-installer made from a stub and a folder holding the bundle's rows, without a
// compiler. The folder's rules are the bundle library's (bundle/folder_plan.h), and so is the
// pre-installer's container, which the stub's kind decides (bundle/installer.h): an ELF section
// behind a Linux stub, the resource section of a Windows one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bundle/installer.h"
#include "tools/hzl/options.h"

namespace hzl {

// Where hzl bundle looks for the stub without --stub, in order: beside the hzl program itself,
// and where cmake --install puts it (BIN/../lib/preinstaller/). "stub", or "stub.exe" for the
// Windows hzl.
std::vector<std::string> DefaultStubPlaces();

// Makes the pre-installer of `folder` and the stub (--stub, else the first of
// DefaultStubPlaces() that exists) into -o OUTPUT or the default name of the stub's kind, under
// the rules of every hzl output; an output that is the stub or one of the rows, by any name, is
// refused, -f or not.
//
// Everything wrong with the folder is reported, one line each ("hzl: FILE: reason"), before
// anything is read beyond what telling it takes; then the result is 1 and nothing is written.
// Files of the folder that are no row are warned about (unless -q) and left out: the result is 2.
// Otherwise 0. A fault of the stub, the output or a read or write raises FileError naming the
// file.
int Bundle(const Options& options, const std::string& folder);

// The pre-installer that Bundle would write, handed to whoever follows it in place of an output
// file: the stub (named `stubName`) and its container, the rows and the branding, for
// bundle::WriteInstaller.
struct MadeInstaller {
  const std::string& stubName;
  const bundle::Container& container;
  const bundle::Bytes& stub;
  bundle::RowSource& rows;
  const bundle::Branding& branding;
};
using InstallerTaker = std::function<void(const MadeInstaller& made)>;

// Bundle's checks and its rows, with no output: `take` is given the installer instead, and -o and
// --sync do not count. Returns as Bundle does.
int BundleInto(const Options& options, const std::string& folder, const InstallerTaker& take);

}  // namespace hzl
