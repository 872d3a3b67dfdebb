// The progress line of hzl pack: shown on stderr when it is a terminal and the work takes more
// than a moment, and wiped when the work is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace hzl {

class ProgressLine {
 public:
  // Shows nothing when `enabled` is false or stderr is not a terminal.
  ProgressLine(std::string name, std::uint64_t total, bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(std::uint64_t done);

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds Delay{500};     // before the first line
  static constexpr std::chrono::milliseconds Interval{100};  // between two lines

  std::string name_;
  std::uint64_t total_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace hzl
