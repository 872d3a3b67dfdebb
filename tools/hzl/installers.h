// hzl list, test and extract on a built pre-installer, Linux or Windows, signed or not: its rows
// found through its container and named by the bundle table, never by the installer.
#pragma once

#include <functional>
#include <string>

#include "tools/hzl/options.h"

namespace hzl {

// True when `file` names a file whose first bytes a container claims (an ELF or a Windows
// executable) rather than a compressed file; false for standard input and for what cannot be
// opened, which the caller then reports as it always does.
bool IsInstaller(const std::string& file);

// The header line of ListInstaller's rows.
void PrintInstallerListHeader();

// One line per row: resource name, file name, form, stored size, and for a packed row its stated
// length and the space saved; then the total of the rows and a line naming the container and the
// stub's size. With -v also whether it is signed (and by whom), its version strings, its icon's
// images and the bytes behind it. Raises FileError naming the installer when its container or its
// rows do not make a bundle of the table, and, after the listing, naming the first packed row
// whose header does not read; FileWarning for bytes behind the installer.
// `beforeRows` is called once the container has been read, before the first line: an installer
// that cannot be read prints nothing on standard output.
void ListInstaller(const Options& options, const std::string& file,
                   const std::function<void()>& beforeRows);

// Checks the container and every packed row by the damage rule; a packed row of several streams
// or with bytes behind its stream is damaged too. Raises FileError "INSTALLER: FILE (RESOURCE):
// reason" for the first damaged row; FileWarning for bytes behind the installer, which extract
// warns of too, after writing the rows.
void TestInstaller(const Options& options, const std::string& file);

// The folder that hzl extract writes into without -o: the installer's name without a ".exe"
// suffix, followed by ".bundle", beside it (setup_zandro -> setup_zandro.bundle,
// dir/Setup_Zandro.exe -> dir/Setup_Zandro.bundle).
std::string DefaultExtractFolder(const std::string& installer);

// Writes the rows, as they are stored, under the table's file names into -o FOLDER or the
// default one: every row, or the rows named after the installer (by file name or resource name,
// in any case); with --expand the packed ones expanded under their plain names (Setup.exe). The
// folder is written whole under a temporary name beside its own, each row read back and each
// packed one checked by the damage rule, and moved into place only then: a failure or an ending
// signal leaves neither it nor the temporary. An existing FOLDER, or a link of its name, is
// replaced only with -f, and only when it holds nothing but files of the bundle (the link itself
// then goes, never what it leads to). With -c the one row named goes to standard output instead,
// checked before its first byte.
void ExtractInstaller(const Options& options, const std::string& file);

}  // namespace hzl
