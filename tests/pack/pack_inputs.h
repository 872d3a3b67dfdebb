// Inputs that stress the packer, shared by its tests: runs, incompressible bytes, text, binary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace pack_testing {

using testing_support::Bytes;

// Deterministic pseudo-random bytes.
Bytes RandomBytes(std::size_t size, std::uint32_t seed);

// Real text: the licence texts of the reference streams, expanded by the decoder.
Bytes LicenceText();

// A synthetic executable-like file: tables of little-endian numbers, repeated records with small
// changes, strings, zero padding and stretches of random bytes.
Bytes StructuredBinary(std::size_t size);

struct NamedInput {
  std::string name;
  Bytes data;
};

// The round-trip inputs; `small` keeps each to a few tens of kilobytes for the slow levels.
std::vector<NamedInput> RoundTripInputs(bool small);

}  // namespace pack_testing
