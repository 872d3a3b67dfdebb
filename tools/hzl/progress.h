// The progress line of hzl pack and expand: shown on stderr when it is a terminal and the work
// takes more than a moment, and wiped when the work is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace hzl {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFn = Clock::time_point (*)();
  static constexpr std::chrono::milliseconds Delay{500};     // before the first line
  static constexpr std::chrono::milliseconds Interval{100};  // between two lines

  // "hzl: VERB NAME: NN%", for `total` units of work. Shows nothing when `enabled` is false or
  // stderr is not a terminal. `now` tells the time.
  ProgressLine(
      std::string verb, std::string name, std::uint64_t total, bool enabled,
      NowFn now = [] { return Clock::now(); });
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(std::uint64_t done);

 private:
  NowFn now_;
  std::string verb_;
  std::string name_;
  std::uint64_t total_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace hzl
