// The sliding history buffer.
#include "pack/window.h"

#include <string>

namespace pack {

Window::Window(std::uint64_t size, const ReadFn& read, std::size_t capacity)
    : read_(read),
      end_(Begin() + static_cast<std::int64_t>(size == UnknownSize ? MaxPackInput + 1 : size)),
      endKnown_(size != UnknownSize) {
  buffer_.assign(std::max(capacity, MinCapacity) + Padding, 0);
  std::fill_n(buffer_.begin(), Begin(), expand::PreFill);
  loaded_ = Begin();
  Load();
}

Window::Window(std::span<const std::uint8_t> input)
    : Window(input.size(), ReadFrom(input), Begin() + input.size()) {}

void Window::Slide(std::int64_t p) {
  const std::int64_t keep = Oldest(p);
  std::copy(buffer_.begin() + (keep - base_), buffer_.begin() + (loaded_ - base_), buffer_.begin());
  // Load works out the free space from base_, so the new base has to be set first.
  base_ = keep;
  Load();
}

void Window::Load() {
  const auto capacity = static_cast<std::int64_t>(buffer_.size()) - Padding;
  bool endRead = false;
  while (loaded_ < end_ && loaded_ - base_ < capacity) {
    const auto want =
        static_cast<std::size_t>(std::min(capacity - (loaded_ - base_), end_ - loaded_));
    const std::size_t got = read_(buffer_.data() + (loaded_ - base_), want);
    if (got == 0 && !endKnown_) {
      end_ = loaded_;
      endKnown_ = endRead = true;
      break;
    }
    if (got == 0) {
      throw EPackError("the input ended after " + std::to_string(loaded_ - Begin()) + " of its " +
                       std::to_string(end_ - Begin()) + " bytes");
    }
    loaded_ += static_cast<std::int64_t>(got);
  }
  if (loaded_ < end_) return;
  // Of an input of unknown size that has not ended: more than the format holds.
  if (!endKnown_) CheckPackSize(static_cast<std::uint64_t>(loaded_ - Begin()));
  // The length is in the header before the stream, so bytes beyond it cannot be packed; an input
  // whose end was just read is not read again (a terminal would wait for more).
  std::uint8_t more;
  if (!endRead && read_(&more, 1) != 0) {
    throw EPackError("the input is longer than its stated " + std::to_string(end_ - Begin()) +
                     " bytes");
  }
  std::fill_n(buffer_.begin() + (loaded_ - base_), Padding, 0);
}

}  // namespace pack
