// The procedure shape through which the decoder reads compressed bytes and writes expanded ones.
#pragma once

#include <cstdint>

namespace expand {

// Buffer, count, done: the procedure moves up to `count` bytes from or into `buffer` and sets
// `done` to the number it moved. It returns nothing and raises its failures.
using BlockIOProc = void (*)(void* buffer, std::uint16_t count, std::uint16_t& done);

}  // namespace expand
