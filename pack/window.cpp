// The linear history buffer.
#include "pack/window.h"

namespace pack {

Window::Window(std::span<const std::uint8_t> input) {
  buffer_.reserve(expand::FirstRingPos + input.size() + Padding);
  buffer_.assign(expand::FirstRingPos, expand::PreFill);
  buffer_.insert(buffer_.end(), input.begin(), input.end());
  end_ = static_cast<std::int64_t>(buffer_.size());
  buffer_.insert(buffer_.end(), Padding, 0);
}

}  // namespace pack
