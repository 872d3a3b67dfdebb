// The [programfiles] section of Setup.lst.
#include "app/sample/second_stage/setup_script.h"

#include <strings.h>

#include <sstream>

namespace second_stage {
namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> ProgramFiles(const std::string& script) {
  std::vector<std::string> names;
  std::istringstream lines(script);
  std::string line;
  bool inSection = false;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      inSection = ::strcasecmp(line.c_str(), "[programfiles]") == 0;
      continue;
    }
    const auto equals = line.find('=');
    if (!inSection || equals == std::string::npos) continue;
    const std::string name = Trim(line.substr(equals + 1));
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace second_stage
