// SHA-256 for checking test outputs against known digests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Lower-case hexadecimal SHA-256 digest of `data`.
std::string Sha256Hex(const std::vector<std::uint8_t>& data);

}  // namespace testing_support
