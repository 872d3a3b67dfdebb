// The block reader and writer over the expansion's module state.
#include "expand/block_reader_writer.h"

#include <algorithm>
#include <cstring>

namespace expand {
namespace {

// One read of up to `count` bytes into `into`; the number read, which is 0 at the end and after
// a failure.
std::int32_t ReadInput(std::uint8_t* into, std::int32_t count) {
  std::uint32_t done = 0;
  if (!platform::ReadFile(InHandle, into, static_cast<std::uint32_t>(count), done)) {
    IOFailure = FailedIO::Reading;
    return 0;
  }
  return static_cast<std::int32_t>(done);
}

}  // namespace

void ReadBlock(void* buffer, std::uint16_t count, std::uint16_t& done) {
  if (IOFailure != FailedIO::None) {
    done = 0;
    return;
  }
  if (InPos + count - 1 > InFill) {
    if (InPos > InFill) {
      // No unread byte left: a fresh block.
      InFill = ReadInput(InBuf, IOBlockSize);
    } else {
      // Fewer unread bytes than asked for: keep them in front of the next block.
      const std::int32_t kept = InFill - InPos + 1;
      std::memmove(InBuf, InBuf + InPos - 1, static_cast<std::size_t>(kept));
      InFill = kept + ReadInput(InBuf + kept, IOBlockSize - kept);
    }
    if (IOFailure != FailedIO::None || InFill == 0) {
      // The end of the input. InPos stays beyond InFill, so the next call tries the file again.
      // After a failed read no byte is left either, kept ones included.
      InFill = 0;
      done = 0;
      return;
    }
    InPos = 1;
  }
  const std::int32_t n = std::min<std::int32_t>(count, InFill - InPos + 1);
  std::memcpy(buffer, InBuf + InPos - 1, static_cast<std::size_t>(n));
  InPos = static_cast<std::uint16_t>(InPos + n);
  done = static_cast<std::uint16_t>(n);
}

void WriteBlock(void* buffer, std::uint16_t count, std::uint16_t& done) {
  if (IOFailure != FailedIO::None) {
    if (count != 0) done = count;
    return;
  }
  if (count == 0) {
    FlushOutput();
    return;
  }
  if (OutPos + count - 1 > IOBlockSize) {
    FlushOutput();
    OutPos = 1;
    if (IOFailure != FailedIO::None) {
      done = count;
      return;
    }
  }
  std::memcpy(OutBuf + OutPos - 1, buffer, count);
  OutPos = static_cast<std::uint16_t>(OutPos + count);
  done = count;
}

void FlushOutput() {
  const std::int32_t n = OutPos - 1;
  std::uint32_t written = 0;
  const bool ok = platform::WriteFile(OutHandle, OutBuf, static_cast<std::uint32_t>(n), written);
  CheckWriteCount(ok ? static_cast<std::int32_t>(written) : -1, n);
}

void CheckWriteCount(std::int32_t actual, std::int32_t expected) {
  if (actual != expected && IOFailure == FailedIO::None) IOFailure = FailedIO::Writing;
}

}  // namespace expand
