// Test helper started as a second stage: reports how the signals of its process stand, the lines
// of /proc/self/status that begin with "Sig" (blocked, ignored, caught), into signals.txt in its
// current folder. The report is written under another name and renamed when complete.
#include <cstdio>
#include <fstream>
#include <string>

int main() {
  std::ifstream status("/proc/self/status");
  std::ofstream report("signals.tmp");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Sig", 0) == 0) report << line << '\n';
  }
  report.close();
  return report && std::rename("signals.tmp", "signals.txt") == 0 ? 0 : 1;
}
