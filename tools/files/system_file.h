// hzl's file layer, what hzl needs of the operating system to handle files safely: open an
// input, tell what a name is without following it, create a private temporary file exclusively,
// move it into place with or without replacing, copy permissions and times, remove the temporary
// when a signal ends the run, and name the own program. system_file_posix.cpp and
// system_file_win32.cpp implement it, on the conversions and the signal clean-up that it shares
// with the product's backend (platform/text, platform/signals); hzl's front end (tools/hzl)
// reaches the system only through this file. Failures raise FileError with the system's own
// reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hzl {

enum class FileKind { Missing, Regular, Directory, Symlink, Other };

struct FileInfo {
  FileKind kind = FileKind::Missing;
  std::uint64_t device = 0;  // with `file`, names the file itself whatever path led to it
  std::uint64_t file = 0;
  std::uint32_t mode = 0;  // permission bits (POSIX)
  std::int64_t modifiedSeconds = 0;
  std::uint32_t modifiedNanoseconds = 0;
  std::int64_t accessedSeconds = 0;
  std::uint32_t accessedNanoseconds = 0;
  std::uint64_t size = 0;
  bool hasTimes = false;  // false for a pipe or a terminal: the output then gets default ones
  // The owner and group (POSIX), which an output of a regular file keeps where the user may give
  // them, as gzip's does.
  bool hasOwner = false;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

// `info` with the current time as its access and modification times, in the system's own count,
// and without its owner: for an output that is made from its input rather than a copy of it,
// and belongs to the user who made it.
FileInfo WithCurrentTimes(FileInfo info);

// True when both are existing files of one device and number: the same file.
bool SameFile(const FileInfo& a, const FileInfo& b);

// What `name` itself is, without following a symbolic link; kind Missing when nothing has that
// name.
FileInfo LinkInfo(const std::string& name);

// What `name` leads to, following symbolic links; kind Missing when nothing does.
FileInfo FollowedInfo(const std::string& name);

// `name` inside `folder`, with the system's delimiter unless `folder` already ends in one.
std::string JoinPath(const std::string& folder, const std::string& name);

// Creates the folder `name`, with the permissions a new folder gets by default; raises FileError
// with the system's reason, also when something of that name exists.
void CreateFolder(const std::string& name);

// The names of the entries of `folder`, "." and ".." left out, in the system's order. Raises
// FileError naming the folder when it cannot be opened or read to its end.
std::vector<std::string> ListFolder(const std::string& folder);

// An open file, closed when it goes out of scope. `name` is the name its failures report.
class SystemFile {
 public:
  SystemFile() = default;
  ~SystemFile();
  SystemFile(SystemFile&& other) noexcept;
  SystemFile& operator=(SystemFile&& other) noexcept;
  SystemFile(const SystemFile&) = delete;
  SystemFile& operator=(const SystemFile&) = delete;

  // A regular file to read, following links; a folder, a device, a pipe or a socket is refused.
  static SystemFile OpenToRead(const std::string& name);
  // The rule for every input that the user names to hzl, the rows of a bundle included: as
  // OpenToRead, but a name that is a symbolic link is followed only with `followLink` (hzl's -f,
  // or a command that writes nothing beside its input), else refused with "is a symbolic link
  // (use -f to follow it)". A name that changes between the look and the open is refused too.
  static SystemFile OpenInput(const std::string& name, bool followLink);
  // The process's standard input and output (not closed by this object).
  static SystemFile StandardInput();
  static SystemFile StandardOutput();
  // A new file of no name in the temporary-files folder (TMPDIR, else /tmp; on Windows the
  // system's), readable by its owner alone and gone with the process however it ends: room for
  // an input that must be read whole before it is used. `name` is what it is made for: a failure
  // to create it names that, and a failure to write it (a full disk) names "the temporary file
  // for NAME in FOLDER", so that the user sees which disk is full.
  static SystemFile AnonymousTemporary(const std::string& name);

  const std::string& Name() const { return name_; }
  // Up to `size` bytes; 0 only at the end of the file.
  std::size_t Read(void* buffer, std::size_t size);
  // All `size` bytes, or raises.
  void Write(const void* buffer, std::size_t size);
  FileInfo Info() const;
  bool IsTerminal() const;
  // Writes the file's data through to the disk.
  void Sync();
  // Goes back to the first byte, for reading what was written.
  void Rewind();
  // Where the next write goes, in a file whose bytes can be written again in place once written: a
  // regular file not opened to append. Nothing for a pipe, a terminal or a file opened to append.
  std::optional<std::uint64_t> RewritablePosition() const;
  // Writes all `size` bytes at `offset`, leaving the position where it was; or raises.
  void WriteAt(std::uint64_t offset, const void* buffer, std::size_t size);
  // Gives the file the permission bits and times of `from`; without times (a pipe), the
  // permissions a new file gets by default and the current time.
  void CopyAttributes(const FileInfo& from);
  // Closes the file, raising when the system reports that its data could not be written.
  void Close();

 private:
  friend class Temporary;
  friend class TemporaryFolder;
  SystemFile(std::intptr_t handle, std::string name, bool owned);
  // Closes the handle when this object owns it; the one part of the object that differs by
  // system.
  void CloseIfOwned() noexcept;

  std::intptr_t handle_ = -1;
  std::string name_;
  bool owned_ = false;
};

// A new file of an unpredictable name in `folder`, created exclusively (never through an existing
// name or link) and readable by its owner alone. Until it is moved into place or dropped, a
// signal whose default action ends the process (see InstallSignalCleanup) removes it, while its
// name still holds it, before the process ends by that signal. One at a time.
class Temporary {
 public:
  // Failures report `reportAs`, the name the file is meant to get.
  Temporary(const std::string& folder, const std::string& reportAs);
  ~Temporary();  // drops the file unless it was moved into place
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  SystemFile& File() { return file_; }
  // Closes the file and renames it to `name`. With `replace`, an existing file or link of that
  // name is replaced; without, the rename fails when the name exists, however late it appeared.
  void MoveTo(const std::string& name, bool replace);

 private:
  void Drop() noexcept;

  std::string path_;
  SystemFile file_;
};

// Holds the signals that end the process from outside (those InstallSignalCleanup catches) for
// its lifetime, for a step that cleans up after itself rather than through the handler: a signal
// that comes meanwhile waits, Interrupted() tells of it, and once the step has cleaned up and this
// object goes, the signal ends the process as it would have. One ignored at the start stays
// ignored and is never told of. On Windows, a Ctrl+C or a closed console waits likewise for the
// step to end, and then ends the process.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  bool Interrupted() const;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// A new folder of an unpredictable name (see UnpredictableName) in `parent`, created exclusively
// and (on POSIX) open to its owner alone until it is moved into place, when it gets the permissions
// a new folder gets: an output folder written whole before it appears under its name.
// The ending signals are held while it exists (EndingSignalsHeld); when it goes without having
// been moved into place, on any failure or a signal, it removes the files made in it and itself.
class TemporaryFolder {
 public:
  // Failures report `reportAs`, the name the folder is meant to get.
  TemporaryFolder(const std::string& parent, const std::string& reportAs);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // True once a signal has come that is to end the process: the caller stops and lets this
  // object go.
  bool Interrupted() const { return held_.Interrupted(); }
  // A new file `name` in the folder, created exclusively, open to read and write, its failures
  // reported as `reportAs`.
  SystemFile NewFile(const std::string& name, const std::string& reportAs);
  // Moves the folder to `name`. Without `replace` this fails on any existing name, however late it
  // appeared. With it, what has the name (a folder whose entries are files or links, or a link,
  // never followed) is put aside, the new folder moved into its place, and the old one removed
  // after; when the move fails, the old one is put back.
  void MoveTo(const std::string& name, bool replace);

 private:
  EndingSignalsHeld held_;  // first made, last gone: the clean-up comes before any signal
  std::string path_;
  std::vector<std::string> files_;  // the names made in it, to remove
};

// Removes every entry of `folder`, files and links (never what a link leads to; a folder in it is
// not entered), then the folder itself; raises FileError naming what stays.
void RemoveFolderOfFiles(const std::string& folder);

// `folder`, `delimiter`, ".hzl" and ten random letters and digits: the name of a temporary file.
std::string UnpredictableName(const std::string& folder, char delimiter);

// Writes the entries of `folder` through to the disk, after a rename into it.
void SyncFolder(const std::string& folder);

// The full file name of the running program, as the product's GetModuleFileName gives its own:
// on Linux the kernel's link /proc/self/exe, else the name the program was started under, made
// absolute; on Windows GetModuleFileNameW. Empty when the system gives none.
std::string OwnProgramPath();

// Keeps the standard input, output and error that were closed at the start closed to hzl: their
// numbers are taken by a descriptor on which every read or write fails with "Bad file
// descriptor", so that no file hzl opens takes one of them and receives what was meant for a
// standard stream.
void ReserveStandardStreams();

// Sets up the clean-up of the temporary file, for the rest of the run, on the asynchronous signals
// whose default action ends the process (on POSIX those of platform/signals/ending_signals.h, which
// also states how hzl's use differs from the product's), after which the process ends by the
// signal; and makes a write beyond the file-size limit fail instead of ending the process. The
// fault signals are not caught. Signals ignored at the start stay ignored. On Windows, Ctrl+C and
// a closed console remove the temporary.
void InstallSignalCleanup();

}  // namespace hzl
