// The decoder's error classes: its tables cannot be obtained or released, or the stream is
// damaged.
#pragma once

#include "platform/exception.h"

namespace expand {

PLATFORM_EXCEPTION_CLASS(ElzhException, platform::Exception);

inline constexpr const char* kNoTableMemory = "LZH : Cannot get memory for dictionary tables";
inline constexpr const char* kTableFreeError = "LZH : Error freeing memory for dictionary tables";

// The two ways a stream shows that it is damaged. The format has no check value, but it knows
// its end: an encoder writes every bit that the decoder consumes, and its last item ends exactly
// at the stated length.
enum class StreamDamage {
  CutShort,      // the decoding consumed bits beyond the last byte of the input
  MatchPastEnd,  // a match would carry the output past the stated length
};

inline constexpr const char* kStreamCutShort = "LZH : Stream ends before its expanded length";
inline constexpr const char* kMatchPastEnd = "LZH : Last match runs past the expanded length";

// A stream that is not what an encoder wrote: raised by the decoder before it writes the first
// byte of the item that shows the damage.
class ElzhStreamDamaged : public ElzhException {
 public:
  explicit ElzhStreamDamaged(StreamDamage kind)
      : ElzhException(kind == StreamDamage::CutShort ? kStreamCutShort : kMatchPastEnd),
        kind_(kind) {}
  const char* ClassName() const noexcept override { return "ElzhStreamDamaged"; }
  StreamDamage Kind() const noexcept { return kind_; }

 private:
  StreamDamage kind_;
};

}  // namespace expand
