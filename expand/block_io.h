// The procedure shape through which the decoder reads compressed bytes and writes expanded ones.
#pragma once

#include <concepts>
#include <cstdint>

namespace expand {

// Buffer, count, done: the procedure moves up to `count` bytes from or into `buffer` and sets
// `done` to the number it moved. It returns nothing and raises nothing.
using BlockIOProc = void (*)(void* buffer, std::uint16_t count, std::uint16_t& done);

// A read or write procedure object may also offer Stopped(): true once it has failed and kept its
// error for its caller. The decoder then stops at the next item and reports nothing of its own
// (what it would find in the input after a failed read is no damage of the stream).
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
