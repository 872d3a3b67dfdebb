// The packer: makes LZHUF streams and "!HZL" compressed files that the decoder expands back to
// exactly the input.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/exception.h"

namespace pack {

PLATFORM_EXCEPTION_CLASS(EPackError, platform::Exception);

// The expanded length is stored as a signed 32-bit number.
inline constexpr std::uint64_t MaxPackInput = 2147483647;

// The size of an input whose end is known only once it comes (a pipe): PackStream and PackFile
// then take bytes until `read` gives none, and raise EPackError once more than MaxPackInput came.
inline constexpr std::uint64_t UnknownSize = ~std::uint64_t{0};

inline constexpr int MinLevel = 1;
inline constexpr int MaxLevel = 9;
inline constexpr int DefaultLevel = 6;

// One coded item, for callers that want to see the parse: a literal (length 0) or a match.
struct Item {
  std::int64_t position;  // offset in the input of the item's first byte
  int length;             // 0 for a literal, else 3-60
  int distance;           // for a match: bytes back - 1 (0-4095)
};

// Told how many input bytes have been coded, now and then while a large input is packed.
using ProgressFn = std::function<void(std::uint64_t done)>;

// Fills `buffer` with the next 1 to `size` bytes of the input and returns how many; 0 only at its
// end. Raises on a read error.
using ReadFn = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;

// Takes the next `size` bytes of the output. Raises on a write error.
using WriteFn = std::function<void(const std::uint8_t* data, std::size_t size)>;

// A reader of `input`, which must outlive it.
ReadFn ReadFrom(std::span<const std::uint8_t> input);

// Raises EPackError when `size` bytes cannot be packed into the format.
void CheckPackSize(std::uint64_t size);

// The LZHUF stream of `input` at `level` (1-9; 1 fastest, 9 smallest). Each match fits in what is
// left of the input, so the decoder stops exactly at the input's length. When `items` is given, it
// receives the coded items in order.
std::vector<std::uint8_t> PackStream(std::span<const std::uint8_t> input, int level,
                                     std::vector<Item>* items = nullptr,
                                     const ProgressFn& progress = {});

// The same, from an input of `size` bytes taken through `read`, handed to `write` piece by piece
// as it is made. Memory stays bounded whatever the size: the input is held only as far as the
// window and the parse's lookahead reach. Raises EPackError when the input ends before `size`
// bytes or goes on after them. Returns the number of input bytes, `size` unless it is UnknownSize.
std::uint64_t PackStream(std::uint64_t size, const ReadFn& read, const WriteFn& write, int level,
                         std::vector<Item>* items = nullptr, const ProgressFn& progress = {});

// A compressed file: "!HZL", the input's length as 32-bit little-endian, then its stream.
std::vector<std::uint8_t> PackFile(std::span<const std::uint8_t> input, int level,
                                   const ProgressFn& progress = {});

// The same, streaming as PackStream does: the way to pack a file of any size. With UnknownSize the
// header states a length of 0, which the caller, told the length by the result, writes in place.
std::uint64_t PackFile(std::uint64_t size, const ReadFn& read, const WriteFn& write, int level,
                       const ProgressFn& progress = {});

}  // namespace pack
