// The linear history buffer.
#include "pack/window.h"

#include <algorithm>

namespace pack {

Window::Window(std::span<const std::uint8_t> input) {
  buffer_.reserve(expand::FirstRingPos + input.size());
  buffer_.assign(expand::FirstRingPos, expand::PreFill);
  buffer_.insert(buffer_.end(), input.begin(), input.end());
}

}  // namespace pack
