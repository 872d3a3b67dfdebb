// Runs the real hzl as a user's shell would: in a folder of its own, with every signal at its
// default disposition, optionally under a file-size limit, with standard input from a file, a
// pipe or nothing, standard output into a file or onto a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace hzl_testing {

namespace fs = std::filesystem;

struct Result {
  int exitCode = -1;  // -1 when a signal ended the run
  int signal = 0;     // the signal that ended it, or 0
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input = "/dev/null";  // standard input, a file name relative to the folder
  bool inputPipe = false;           // standard input from a pipe the test writes (Child::Feed)
  bool inputTerminal = false;       // standard input on a pseudo-terminal
  std::string output;               // standard output into this file instead of a capture
  bool outputTerminal = false;      // standard output on a pseudo-terminal
  long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes, or none
  int user = -1;                    // run as this user and group id (the test runs as root)
  std::vector<int> ignored;         // signals ignored at the start, as nohup leaves SIGHUP
  long heldCall = -1;               // a system call that the kernel holds until the test lets it go
};

inline RunOptions InputFrom(std::string name) {
  RunOptions o;
  o.input = std::move(name);
  return o;
}
inline RunOptions InputPipe() {
  RunOptions o;
  o.inputPipe = true;
  return o;
}
inline RunOptions InputTerminal() {
  RunOptions o;
  o.inputTerminal = true;
  return o;
}
inline RunOptions OutputTo(std::string name) {
  RunOptions o;
  o.output = std::move(name);
  return o;
}
inline RunOptions OutputTerminal() {
  RunOptions o;
  o.outputTerminal = true;
  return o;
}
inline RunOptions FileSizeLimit(long bytes) {
  RunOptions o;
  o.fileSizeLimit = bytes;
  return o;
}

// hzl with every call of system call `number` (SYS_write) held: Child::Listener hears of each.
inline RunOptions HoldingCall(long number) {
  RunOptions o;
  o.heldCall = number;
  return o;
}

inline RunOptions AsUser(int id) {
  RunOptions o;
  o.user = id;
  return o;
}

// A running hzl.
class Child {
 public:
  Child(const fs::path& folder, const std::vector<std::string>& args, const RunOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Writes to the pipe on standard input; Close ends it.
  void Feed(const std::vector<unsigned char>& bytes);
  // Feed for a run that may end meanwhile: false, and no failure, once hzl no longer reads.
  bool Offer(const std::vector<unsigned char>& bytes);
  void CloseInput();
  void Signal(int signal);
  pid_t Pid() const { return pid_; }
  // With RunOptions::heldCall, the descriptor of tests/support/system_call_filter.h on which the
  // held calls are heard of and let go; else -1.
  int Listener() const { return listener_; }
  Result Wait();
  // What hzl wrote to the pseudo-terminal of standard output, all of it once Wait has returned.
  std::string TerminalOutput() const { return terminalText_; }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
  int terminal_ = -1;
  int listener_ = -1;
  fs::path capture_;
  std::string terminalText_;
};

Result RunHzl(const fs::path& folder, const std::vector<std::string>& args,
              const RunOptions& options = {});

// A fresh folder for one test under the temporary folder, removed at the end.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // The names in the folder, sorted and joined by spaces: a temporary left behind shows.
  std::string Listing() const;

 private:
  fs::path path_;
};

}  // namespace hzl_testing
