// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace cyclothrow {
namespace {

// The runtime hands out the lowest free descriptor, so a closed standard
// one would go to the output file; started from outside, a program never
// sees that (the runtime opens all three), so the test closes them itself.
TEST(OpenOutputFile, StaysAboveTheStandardDescriptorsIsNotInheritedAndIsWritable) {
  char folder[MAX_PATH];
  ASSERT_NE(::GetTempPathA(sizeof folder, folder), 0U);
  const std::string name = std::string(folder) + "cyclothrow-platform-test.out";
  const std::vector<std::vector<int>> cases = {{1}, {2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    int saved[3] = {-1, -1, -1};
    for (const int fd : closed) {
      saved[fd] = ::_dup(fd);
      ::_close(fd);
    }
    platform::descriptor file = -1;
    const int error = platform::open_output_file(name.c_str(), 0664, &file);
    for (const int fd : closed) {
      ::_dup2(saved[fd], fd);
      ::_close(saved[fd]);
    }
    ASSERT_EQ(error, 0) << closed.size() << " closed";
    EXPECT_GT(file, 2) << closed.size() << " closed";
    DWORD flags = 0;
    ASSERT_NE(::GetHandleInformation(reinterpret_cast<HANDLE>(::_get_osfhandle(file)), &flags), 0);
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0U) << closed.size() << " closed";
    // Created writable: a read-only file would stop the next run, for
    // every user but an administrator.
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0U) << closed.size() << " closed";
    ::_close(file);
    static_cast<void>(std::remove(name.c_str()));
  }
}

}  // namespace
}  // namespace cyclothrow
