// The decoder's errors: its tables cannot be obtained or released, or the stream is damaged.
#pragma once

#include <optional>
#include <string_view>

#include "platform/errors.h"

namespace expand {

inline constexpr char ElzhException[] = "ElzhException";
inline constexpr char ElzhStreamDamaged[] = "ElzhStreamDamaged";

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

// A stream that is not what an encoder wrote: found by the decoder before it writes the first
// byte of the item that shows the damage.
inline platform::Error DamageError(StreamDamage kind) {
  return {ElzhStreamDamaged, kind == StreamDamage::CutShort ? kStreamCutShort : kMatchPastEnd};
}

// The damage that `error` tells of, if it is ElzhStreamDamaged.
inline std::optional<StreamDamage> DamageOf(const platform::Error& error) {
  if (!error || std::string_view(error.ClassName) != ElzhStreamDamaged) return std::nullopt;
  return error.Message == kStreamCutShort ? StreamDamage::CutShort : StreamDamage::MatchPastEnd;
}

}  // namespace expand
