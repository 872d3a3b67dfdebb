// LzhDecode over BlockIOProc pointers, on top of the decoder core.
#include "expand/lzh_decode_entry.h"

#include "expand/lzh_decode_loop.h"

namespace expand {

void LzhDecode(std::int32_t Count, BlockIOProc Read, BlockIOProc Write) {
  auto read = [Read](std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) {
    Read(buffer, count, done);
  };
  auto write = [Write](std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) {
    Write(buffer, count, done);
  };
  LzhDecodeWith(Count, read, write);
}

}  // namespace expand
