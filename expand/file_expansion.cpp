// ExpandFile and its steps: buffers, files, header checks, decoding, clean-up on every way out.
#include "expand/file_expansion.h"

#include "expand/block_reader_writer.h"
#include "expand/expansion_state.h"
#include "expand/hzl_format.h"
#include "expand/lzh_decode_loop.h"
#include "expand/lzrw1_error.h"
#include "platform/memory.h"
#include "platform/platform.h"

namespace expand {
namespace {

// One direct read of a header field, not through InBuf.
std::uint32_t ReadHeaderField() {
  std::uint8_t bytes[HeaderFieldSize] = {};
  std::uint32_t done = 0;
  const bool ok = platform::ReadFile(InHandle, bytes, sizeof bytes, done);
  CheckReadCount(ok ? static_cast<std::int32_t>(done) : -1, HeaderFieldSize);
  return HeaderFieldValue(bytes);
}

void ReleaseBuffers() {
  platform::FreeMem(InBuf);
  platform::FreeMem(OutBuf);
  InBuf = nullptr;
  OutBuf = nullptr;
}

void ObtainBuffers() {
  try {
    InBuf = static_cast<std::uint8_t*>(platform::GetMem(IOBufferSize));
    OutBuf = static_cast<std::uint8_t*>(platform::GetMem(IOBufferSize));
  } catch (...) {
    ReleaseBuffers();  // the input buffer, when only the output buffer failed
    throw ELzrw1Exception(kNoBufferMemory);
  }
}

// Closes what is open, the output with a flush, then releases the buffers: the closing steps of
// every expansion, whichever way it leaves.
struct CloseFilesAndReleaseBuffers {
  CloseFilesAndReleaseBuffers() = default;
  CloseFilesAndReleaseBuffers(const CloseFilesAndReleaseBuffers&) = delete;
  CloseFilesAndReleaseBuffers& operator=(const CloseFilesAndReleaseBuffers&) = delete;
  ~CloseFilesAndReleaseBuffers() {
    if (InHandle > 0) platform::CloseHandle(InHandle);
    if (OutHandle > 0) {
      platform::FlushFileBuffers(OutHandle);
      platform::CloseHandle(OutHandle);
    }
    InHandle = 0;
    OutHandle = 0;
    ReleaseBuffers();
  }
};

// The closing steps of an expansion that has written its whole output. The output is complete
// only once it is on disk and closed: a flush or close that fails is a failed write, as one that
// stops short is.
void CloseCompleteFiles() {
  platform::CloseHandle(InHandle);
  InHandle = 0;
  const bool flushed = platform::FlushFileBuffers(OutHandle);
  const bool closed = platform::CloseHandle(OutHandle);
  OutHandle = 0;
  if (!flushed || !closed) throw ELzrw1Exception(WritingToMessage(OutFileName));
}

// Ends what DeleteOnInterruption began, on every way out of the expansion: after the output is
// complete and closed, or after the failure path has deleted it.
struct KeepOnInterruptionAtEnd {
  KeepOnInterruptionAtEnd() = default;
  KeepOnInterruptionAtEnd(const KeepOnInterruptionAtEnd&) = delete;
  KeepOnInterruptionAtEnd& operator=(const KeepOnInterruptionAtEnd&) = delete;
  ~KeepOnInterruptionAtEnd() { platform::KeepOnInterruption(); }
};

}  // namespace

std::int32_t ExpandFile() {
  try {
    return DoExpandFile();
  } catch (...) {
    return -1;
  }
}

std::int32_t DoExpandFile() {
  ObtainBuffers();
  InHandle = 0;
  OutHandle = 0;
  OutputIncomplete = false;
  CloseFilesAndReleaseBuffers closing;

  InHandle = platform::CreateFile(InFileName, platform::GenericRead, 0, platform::OpenExisting,
                                  platform::FileAttributeNormal);
  if (InHandle < 0) throw ELzrw1Exception(InputNotFoundMessage(InFileName));
  OutHandle = platform::CreateFile(OutFileName, platform::GenericRead | platform::GenericWrite, 0,
                                   platform::CreateAlways, platform::FileAttributeNormal);
  if (OutHandle < 0) throw ELzrw1Exception(OutputNotOpenedMessage(OutFileName));
  OutputIncomplete = true;

  const KeepOnInterruptionAtEnd keep;
  try {
    // A run that a signal ends from here on leaves no output either.
    platform::DeleteOnInterruption(OutHandle, OutFileName);
    if (ReadHeaderField() != CompressedMagic) {
      throw ELzrw1Exception(NotCompressedMessage(InFileName));
    }
    UnpackStream();
    CloseCompleteFiles();
  } catch (...) {
    // A started output is never left behind: close it unflushed and delete it.
    if (OutHandle > 0) platform::CloseHandle(OutHandle);
    OutHandle = 0;
    if (platform::DeleteFile(OutFileName)) OutputIncomplete = false;
    throw;
  }
  OutputIncomplete = false;
  return 1;
}

void UnpackStream() {
  const auto length = static_cast<std::int32_t>(ReadHeaderField());
  InPos = 1;
  InFill = 0;
  OutPos = 1;
  {
    InlineReadBlock read;
    InlineWriteBlock write;
    LzhDecodeWith(length, read, write);
  }
  std::uint16_t unused = 0;
  WriteBlock(nullptr, 0, unused);
}

void CheckReadCount(std::int32_t actual, std::int32_t expected) {
  if (actual != expected) throw ELzrw1Exception(ReadingFromMessage(InFileName));
}

}  // namespace expand
