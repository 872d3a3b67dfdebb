// The progress line on a terminal.
#include "tools/hzl/progress.h"

#include <cstdio>
#include <utility>

#include "tools/hzl/console.h"

#ifdef _WIN32
#include <io.h>
#define HZL_ISATTY _isatty
#define HZL_FILENO _fileno
#else
#include <unistd.h>
#define HZL_ISATTY isatty
#define HZL_FILENO fileno
#endif

namespace hzl {

// Members initialise in declaration order, so now_ must stay declared before start_, which calls
// it, and start_ before last_, which copies it.
ProgressLine::ProgressLine(std::string verb, std::string name, std::uint64_t total, bool enabled,
                           NowFn now)
    : now_(now),
      verb_(std::move(verb)),
      name_(std::move(name)),
      total_(total),
      enabled_(enabled && HZL_ISATTY(HZL_FILENO(stderr))),
      start_(now_()),
      last_(start_) {}

ProgressLine::~ProgressLine() {
  // Wipe the line, so that whatever follows starts on a clean one.
  if (shown_) std::fputs("\r\033[K", stderr);
}

void ProgressLine::Update(std::uint64_t done) {
  // A zero total would divide by zero below.
  if (!enabled_ || total_ == 0) return;
  const Clock::time_point now = now_();
  // With calls at 499, 500, 599 and 600 ms after the start, only those at 500 and 600 draw.
  if (now - start_ < Delay || (shown_ && now - last_ < Interval)) return;
  last_ = now;
  shown_ = true;
  char percent[8];
  // Division rounds down, so 199 of 200 gives " 99%"; the padding keeps the width constant up to
  // 100%.
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(done * 100 / total_));
  PrintText(stderr, "\rhzl: " + verb_ + " " + name_ + ": " + percent);
  std::fflush(stderr);
}

}  // namespace hzl
