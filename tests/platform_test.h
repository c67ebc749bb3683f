// SPDX-License-Identifier: MIT
// The fixture the platform tests of every platform share: a scratch folder
// of its own for each test (platform.SUITE.TEST), under the folder that
// CYCLOTHROW_SCRATCH names, else the system's temporary folder; emptied
// when the test starts, and removed with all it holds at the end,
// read-only files too.
#ifndef CYCLOTHROW_TESTS_PLATFORM_TEST_H_
#define CYCLOTHROW_TESTS_PLATFORM_TEST_H_

#include <gtest/gtest.h>

#include <string>

namespace cyclothrow {

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The path of `leaf` in the folder.
  std::string path(const char* leaf) const;

  std::string folder_;
};

// What the file at `name` holds, read in binary.
std::string contents(const std::string& name);

}  // namespace cyclothrow

#endif  // CYCLOTHROW_TESTS_PLATFORM_TEST_H_
