// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform_test.h"

namespace cyclothrow {
namespace {

// The runtime hands out the lowest free descriptor, so a closed standard
// one would go to the output file; started from outside, a program never
// sees that (the runtime opens all three), so the test closes them itself.
TEST_F(ScratchFolder, TheOutputFileStaysAboveTheStandardDescriptorsIsNotInheritedAndIsWritable) {
  const std::string name = path("report.out");
  const std::vector<std::vector<int>> cases = {{}, {1}, {2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    int saved[3] = {-1, -1, -1};
    for (const int fd : closed) {
      saved[fd] = ::_dup(fd);
      ::_close(fd);
    }
    platform::output_file opened;
    const int error = platform::open_output_file(name.c_str(), 0664, &opened);
    const int file = opened.fd;
    for (const int fd : closed) {
      ::_dup2(saved[fd], fd);
      ::_close(saved[fd]);
    }
    ASSERT_EQ(error, 0) << closed.size() << " closed";
    EXPECT_TRUE(opened.regular_report);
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

// Each line feed goes out as CR LF, and the count is of what went out:
// text of every length around the translation's pieces, line feeds at
// their edges included, arrives whole and in order.
TEST_F(ScratchFolder, WriteAllWritesEachLineFeedAsCrLfAcrossItsPieces) {
  const std::string name = path("report.out");
  for (const std::size_t length : {1U, 4095U, 4096U, 4097U, 8191U, 8192U, 8193U, 12289U}) {
    for (const char* pattern : {"\n", "ab\n", "abcdefg"}) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) {
        text += pattern[i % std::strlen(pattern)];
      }
      text.back() = '\n';  // a line feed in the last slot
      std::string expected;
      for (const char c : text) {
        expected += c == '\n' ? "\r\n" : std::string(1, c);
      }
      platform::output_file file;
      ASSERT_EQ(platform::open_output_file(name.c_str(), 0664, &file), 0);
      ASSERT_EQ(platform::cut_output_file(file, 0), 0);
      std::int64_t written = 0;
      EXPECT_EQ(platform::write_all(file.fd, text.data(), text.size(), &written), 0);
      ::_close(file.fd);
      EXPECT_EQ(written, static_cast<std::int64_t>(expected.size())) << length << " bytes of " << pattern;
      std::FILE* back = std::fopen(name.c_str(), "rb");
      ASSERT_NE(back, nullptr);
      std::string got(expected.size() + 1, '\0');
      got.resize(std::fread(got.data(), 1, got.size(), back));
      std::fclose(back);
      EXPECT_TRUE(got == expected) << length << " bytes of " << pattern << ": " << got.size() << " came back";
    }
  }
}

// Windows itself keeps the report from being deleted under a run, as the
// open shares no deletion.
TEST_F(ScratchFolder, AHeldReportCannotBeDeleted) {
  const std::string name = path("report.out");
  platform::output_file file;
  ASSERT_EQ(platform::open_output_file(name.c_str(), 0664, &file), 0);
  EXPECT_EQ(::DeleteFileA(name.c_str()), 0);
  bool deleted = true;
  EXPECT_EQ(platform::was_deleted(file, &deleted), 0);
  EXPECT_FALSE(deleted);
  platform::close_descriptor(file.fd);
}

}  // namespace
}  // namespace cyclothrow
