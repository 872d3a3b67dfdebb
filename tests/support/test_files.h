// Small helpers the tests share: test data location, whole-file reads and writes, bit strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// The folder of the project's test data (tests/data).
std::string TestDataDir();

Bytes ReadFileBytes(const std::string& path);
// The whole file as text; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& data);

// Packs a string of '0' and '1' (other characters are skipped) into bytes, most significant bit
// first, padding the last byte with zero bits.
Bytes BitsToBytes(std::string_view bits);

}  // namespace testing_support
