// Opening files the two ways the system opens them, and a fixture that resets the fault seam and
// checks that no test leaves a file open.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fault_injection.h"
#include "platform/platform.h"

namespace testing_support {

// Read and write, no sharing, created or emptied: how an output is made.
inline platform::FileHandle OpenForWriting(const std::string& name) {
  return platform::CreateFile(name, platform::GenericRead | platform::GenericWrite, 0,
                              platform::CreateAlways, platform::FileAttributeNormal);
}

// Read only, no sharing, an existing file: how an input is opened.
inline platform::FileHandle OpenForReading(const std::string& name) {
  return platform::CreateFile(name, platform::GenericRead, 0, platform::OpenExisting,
                              platform::FileAttributeNormal);
}

class FaultSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::faults::Reset();
    openAtStart_ = platform::faults::OpenFiles();
  }
  void TearDown() override {
    platform::faults::Reset();
    EXPECT_EQ(platform::faults::OpenFiles(), openAtStart_) << "a file stays open";
  }
  int openAtStart_ = 0;
};

}  // namespace testing_support
