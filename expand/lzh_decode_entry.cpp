// LzhDecode over BlockIOProc pointers, and DecodeBuffer and DecodeBufferInPieces over memory, on
// top of the decode loop.
#include "expand/lzh_decode_entry.h"

#include "expand/lzh_decode_loop.h"
#include "expand/window_output.h"

namespace expand {

// Adapts three forms of input and output to the shared decode loop: procedure pointers wrapped in
// lambdas, flat memory, and memory handed out in pieces. The two memory forms gather the output,
// any damage and the call counts in a DecodedBuffer.
platform::Error LzhDecode(std::int32_t Count, BlockIOProc Read, BlockIOProc Write) {
  auto read = [Read](std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) {
    Read(buffer, count, done);
  };
  auto write = [Write](std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) {
    Write(buffer, count, done);
  };
  return LzhDecodeWith(Count, read, write);
}

DecodedBuffer DecodeBuffer(std::span<const std::uint8_t> stream, std::int32_t count) {
  DecodedBuffer result;
  // Sized in full before the writer takes its pointer: MemoryWriter checks no bounds, and growing
  // the vector later could move its bytes.
  result.Bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  MemoryReader read(stream);
  MemoryWriter write(result.Bytes.data());
  platform::Error error = LzhDecodeWith(count, read, write);
  result.Damage = DamageOf(error);
  if (!result.Damage) result.Failure = std::move(error);
  result.Bytes.resize(write.Written());
  result.Reads = read.Delivered() + read.PastEnd();
  result.ReadsPastEnd = read.PastEnd();
  return result;
}

DecodedBuffer DecodeBufferInPieces(std::span<const std::uint8_t> stream, std::int32_t count,
                                   std::size_t piece) {
  DecodedBuffer result;
  MemoryPieces source(stream, piece);
  auto sink = [&result](const std::uint8_t* bytes, std::size_t n) {
    result.Bytes.insert(result.Bytes.end(), bytes, bytes + n);
  };
  WindowOutput<decltype(sink)> output(sink);
  const PiecesLeft left = LzhDecodePieces(count, source, output);
  result.Damage = left.Damage;
  if (!left.Damage) {
    // Joined in stream order: bytes still in the bit buffer, the current piece's remainder, then
    // what was never handed out. For 20 bytes in pieces of 8, 7 + 3 + 4 gives a Rest of 14 and
    // Used 6.
    result.Rest.assign(left.Held.begin(), left.Held.begin() + left.HeldCount);
    result.Rest.insert(result.Rest.end(), left.Next, left.End);
    const auto unhanded = source.Unhanded();
    result.Rest.insert(result.Rest.end(), unhanded.begin(), unhanded.end());
    result.Used = stream.size() - result.Rest.size();
  }
  // Runs after damage too, as the bytes decoded before it belong in the result.
  output.Finish();
  result.Reads = source.Calls();
  return result;
}

}  // namespace expand
