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
platform::Error ReadHeaderField(std::uint32_t& value) {
  std::uint8_t bytes[HeaderFieldSize] = {};
  std::uint32_t done = 0;
  const bool ok = platform::ReadFile(InHandle, bytes, sizeof bytes, done);
  value = HeaderFieldValue(bytes);
  return CheckReadCount(ok ? static_cast<std::int32_t>(done) : -1, HeaderFieldSize);
}

void ReleaseBuffers() {
  platform::FreeMem(InBuf);
  platform::FreeMem(OutBuf);
  InBuf = nullptr;
  OutBuf = nullptr;
}

bool ObtainBuffers() {
  InBuf = static_cast<std::uint8_t*>(platform::GetMem(IOBufferSize));
  OutBuf = InBuf == nullptr ? nullptr : static_cast<std::uint8_t*>(platform::GetMem(IOBufferSize));
  if (OutBuf != nullptr) return true;
  ReleaseBuffers();  // the input buffer, when only the output buffer failed
  return false;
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
platform::Error CloseCompleteFiles() {
  platform::CloseHandle(InHandle);
  InHandle = 0;
  const bool flushed = platform::FlushFileBuffers(OutHandle);
  const bool closed = platform::CloseHandle(OutHandle);
  OutHandle = 0;
  if (!flushed || !closed) return {ELzrw1Exception, WritingToMessage(OutFileName)};
  return {};
}

// The expansion of the open files: the signature, the stream, the closing steps.
platform::Error ExpandOpenFiles() {
  std::uint32_t signature = 0;
  if (platform::Error error = ReadHeaderField(signature)) return error;
  if (signature != CompressedMagic) return {ELzrw1Exception, NotCompressedMessage(InFileName)};
  if (platform::Error error = UnpackStream()) return error;
  return CloseCompleteFiles();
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
  return DoExpandFile() ? -1 : 1;
}

platform::Error DoExpandFile() {
  IOFailure = FailedIO::None;
  if (!ObtainBuffers()) return {ELzrw1Exception, kNoBufferMemory};
  InHandle = 0;
  OutHandle = 0;
  OutputIncomplete = false;
  CloseFilesAndReleaseBuffers closing;

  InHandle = platform::CreateFile(InFileName, platform::GenericRead, 0, platform::OpenExisting,
                                  platform::FileAttributeNormal);
  if (InHandle < 0) return {ELzrw1Exception, InputNotFoundMessage(InFileName)};
  OutHandle = platform::CreateFile(OutFileName, platform::GenericRead | platform::GenericWrite, 0,
                                   platform::CreateAlways, platform::FileAttributeNormal);
  if (OutHandle < 0) return {ELzrw1Exception, OutputNotOpenedMessage(OutFileName)};
  OutputIncomplete = true;

  const KeepOnInterruptionAtEnd keep;
  // A run that a signal ends from here on leaves no output either.
  platform::DeleteOnInterruption(OutHandle, OutFileName);
  if (platform::Error error = ExpandOpenFiles()) {
    // A started output is never left behind: close it unflushed and delete it.
    if (OutHandle > 0) platform::CloseHandle(OutHandle);
    OutHandle = 0;
    if (platform::DeleteFile(OutFileName)) OutputIncomplete = false;
    return error;
  }
  OutputIncomplete = false;
  return {};
}

platform::Error UnpackStream() {
  std::uint32_t field = 0;
  if (platform::Error error = ReadHeaderField(field)) return error;
  const auto length = static_cast<std::int32_t>(field);
  InPos = 1;
  InFill = 0;
  OutPos = 1;
  platform::Error decoded;
  {
    InlineReadBlock read;
    InlineWriteBlock write;
    decoded = LzhDecodeWith(length, read, write);
  }
  // The decoder's own error comes first: a failed release of its tables, or (when no read or write
  // had failed) the stream's damage or the tables it could not obtain.
  if (decoded) return decoded;
  std::uint16_t unused = 0;
  WriteBlock(nullptr, 0, unused);
  return IOFailureError();
}

platform::Error CheckReadCount(std::int32_t actual, std::int32_t expected) {
  if (actual != expected) return {ELzrw1Exception, ReadingFromMessage(InFileName)};
  return {};
}

void AbandonExpansion() {
  if (InHandle > 0) platform::CloseHandle(InHandle);
  if (OutHandle > 0) platform::CloseHandle(OutHandle);
  InHandle = 0;
  OutHandle = 0;
  if (OutputIncomplete && platform::DeleteFile(OutFileName)) OutputIncomplete = false;
  platform::KeepOnInterruption();
  ReleaseBuffers();
}

}  // namespace expand
