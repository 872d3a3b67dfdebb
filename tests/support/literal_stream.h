// Hand-made compressed files for the tests: every byte coded as a literal of the adaptive code,
// so that the expanded size is exact and independent of any match finder.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

// An LZHUF stream that codes each byte of `data` as a literal.
std::vector<std::uint8_t> LiteralStream(const std::vector<std::uint8_t>& data);

}  // namespace testing_support
