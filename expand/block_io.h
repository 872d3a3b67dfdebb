// The procedure shape through which the decoder reads compressed bytes and writes expanded ones.
#pragma once

#include <concepts>
#include <cstdint>

namespace expand {

// Buffer, count, done: the procedure moves up to `count` bytes from or into `buffer` and sets
// `done` to the number it moved. It returns nothing and raises nothing.
using BlockIOProc = void (*)(void* buffer, std::uint16_t count, std::uint16_t& done);

// A read or write procedure object may also offer Stopped(): true once it has failed and keeps its
// error for its caller. The decoder then reports no damage of its own: what it finds in the input
// after a failed read is no damage of the stream. A read procedure that has failed delivers
// nothing more, which ends the decode at the item that needs the missing bytes; a write procedure
// that fails stops its reader as well (the file expansion's do), or the decode goes on to the
// input's end. Nothing is checked per item: a decode that meets no failure pays nothing for it.
template <class Procedure>
concept CanStop = requires(const Procedure& p) {
  { p.Stopped() } -> std::same_as<bool>;
};

template <class Procedure>
[[gnu::always_inline]] inline bool HasStopped(const Procedure& p) {
  if constexpr (CanStop<Procedure>) {
    return p.Stopped();
  } else {
    return false;
  }
}

}  // namespace expand
