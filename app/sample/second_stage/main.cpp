// The sample second-stage setup program: checks that the files its script lists are in the
// current folder and writes its findings to Setup.log there. Replace it with a real setup program.
// The report is written under another name and renamed when complete, so that whoever waits for
// it never reads half of it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/sample/second_stage/setup_script.h"

namespace fs = std::filesystem;

int main() {
  // Every file is reached relative to the current folder, the folder it was started in, even if
  // that folder is renamed meanwhile; its path is only reported.
  std::error_code error;
  const fs::path folder = fs::current_path(error);
  if (error) return 2;
  std::ifstream in("Setup.lst", std::ios::binary);
  const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  // CR LF, as every text of the bundle.
  const fs::path report = second_stage::ReportName;
  fs::path partial = report;
  partial += ".part";
  std::ofstream log(partial, std::ios::binary | std::ios::trunc);
  log << folder.string() << "\r\n";
  bool complete = static_cast<bool>(in);
  for (const std::string& name : second_stage::ProgramFiles(script)) {
    if (fs::is_regular_file(name, error)) {
      log << "OK " << name << ' ' << fs::file_size(name, error) << "\r\n";
    } else {
      log << "FEHLT " << name << "\r\n";
      complete = false;
    }
  }
  log.close();
  if (!log) return 2;
  fs::rename(partial, report, error);
  if (error) return 2;
  return complete ? 0 : 1;
}
