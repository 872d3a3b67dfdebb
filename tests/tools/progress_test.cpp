// The progress line of hzl pack and expand, with stderr on a pseudo-terminal and the time set by
// the test: nothing before the delay, a line at most every interval, the line wiped at the end, and
// nothing at all when it is turned off or stderr is not a terminal.
#include "tools/hzl/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using hzl::ProgressLine;
using namespace std::chrono_literals;

ProgressLine::Clock::time_point fakeNow;
ProgressLine::Clock::time_point FakeNow() {
  return fakeNow;
}

// Written after each case, so that reading up to it collects everything the case wrote.
constexpr char Marker[] = "<end>";

// Puts stderr on the slave side of a new pseudo-terminal (or on a pipe) for one test.
class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedStderr_ = ::dup(STDERR_FILENO);
    ASSERT_GE(savedStderr_, 0);
    fakeNow = ProgressLine::Clock::time_point{} + 1000h;
  }
  void TearDown() override {
    std::fflush(stderr);
    ::dup2(savedStderr_, STDERR_FILENO);
    ::close(savedStderr_);
    if (reader_ >= 0) ::close(reader_);
    if (writer_ >= 0) ::close(writer_);
    savedStderr_ = reader_ = writer_ = -1;
  }

  void StderrOnTerminal() {
    reader_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(reader_, 0);
    ASSERT_EQ(::grantpt(reader_), 0);
    ASSERT_EQ(::unlockpt(reader_), 0);
    writer_ = ::open(::ptsname(reader_), O_RDWR | O_NOCTTY);
    ASSERT_GE(writer_, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(writer_, &raw), 0);
    ::cfmakeraw(&raw);  // the bytes as written, without any translation
    ASSERT_EQ(::tcsetattr(writer_, TCSANOW, &raw), 0);
    ASSERT_EQ(::dup2(writer_, STDERR_FILENO), STDERR_FILENO);
  }

  void StderrOnPipe() {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    reader_ = ends[0];
    writer_ = ends[1];
    ASSERT_EQ(::dup2(writer_, STDERR_FILENO), STDERR_FILENO);
  }

  // Everything written to stderr since the last call, up to the marker that this writes.
  std::string Written() {
    std::fputs(Marker, stderr);
    std::fflush(stderr);
    std::string text;
    while (text.size() < sizeof Marker - 1 ||
           text.compare(text.size() - (sizeof Marker - 1), std::string::npos, Marker) != 0) {
      // The marker is on its way already: waited for however long the terminal takes.
      char chunk[256];
      const ssize_t n = ::read(reader_, chunk, sizeof chunk);
      if (n <= 0) {
        ADD_FAILURE() << "stderr ended without the marker; so far: " << text;
        return text;
      }
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.size() - (sizeof Marker - 1));
  }

  int savedStderr_ = -1;
  int reader_ = -1;
  int writer_ = -1;
};

TEST_F(ProgressLineTest, OnATerminalShowsALineAfterTheDelayAtMostEveryIntervalAndWipesIt) {
  StderrOnTerminal();
  {
    ProgressLine line("packing", "big.bin", 1000, true, &FakeNow);
    line.Update(10);
    fakeNow += ProgressLine::Delay - 1ms;
    line.Update(100);
    EXPECT_EQ(Written(), "") << "nothing within the delay";

    fakeNow += 1ms;
    line.Update(250);
    EXPECT_EQ(Written(), "\rhzl: packing big.bin:  25%");

    fakeNow += ProgressLine::Interval - 1ms;
    line.Update(300);
    EXPECT_EQ(Written(), "") << "nothing within the interval";

    fakeNow += 1ms;
    line.Update(999);
    fakeNow += ProgressLine::Interval;
    line.Update(1000);
    EXPECT_EQ(Written(), "\rhzl: packing big.bin:  99%\rhzl: packing big.bin: 100%");
  }
  EXPECT_EQ(Written(), "\r\033[K") << "the line is wiped when the work is done";
}

// When the line does not show, nothing at all is written: no line and no wipe.
TEST_F(ProgressLineTest, StaysSilentWhenOffOrNotATerminalOrQuick) {
  struct Case {
    const char* what;
    bool terminal;
    bool enabled;
    std::uint64_t total;
    std::chrono::milliseconds workTakes;
  };
  const Case cases[] = {
      {"turned off (-q)", true, false, 1000, 10 * ProgressLine::Delay},
      {"stderr not a terminal", false, true, 1000, 10 * ProgressLine::Delay},
      {"done within the delay", true, true, 1000, ProgressLine::Delay - 1ms},
      {"empty input", true, true, 0, 10 * ProgressLine::Delay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.terminal) {
      StderrOnTerminal();
    } else {
      StderrOnPipe();
    }
    {
      ProgressLine line("packing", "big.bin", c.total, c.enabled, &FakeNow);
      for (auto at = 0ms; at <= c.workTakes; at += ProgressLine::Interval / 2) {
        line.Update(c.total / 2);
        fakeNow += ProgressLine::Interval / 2;
      }
    }
    EXPECT_EQ(Written(), "");
  }
}

}  // namespace
