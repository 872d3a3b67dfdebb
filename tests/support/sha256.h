// SHA-256 for checking test outputs against known digests: hzl's own (tools/hzl/sha256.h), which
// its tests check against the standard's examples and the system's sha256sum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hzl/sha256.h"

namespace testing_support {

// Lower-case hexadecimal SHA-256 digest of `data`.
inline std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
  return hzl::Sha256Hex(data.data(), data.size());
}

}  // namespace testing_support
