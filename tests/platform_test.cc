// SPDX-License-Identifier: MIT
// What platform.h promises of every platform, tested through the seam
// alone: built into the platform tests of each, and run natively and under
// wine.
#include "platform_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace cyclothrow {

namespace {

// Removes `folder` with all it holds, read-only files and closed folders
// too: on Windows a read-only file cannot be removed until it is writable
// again, and a test may close a folder to its owner.
void remove_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

void ScratchFolder::SetUp() {
  // A folder of the test's own, under the home CTest names, emptied
  // first of whatever a run of it that was killed left there.
  const char* const home = std::getenv("CYCLOTHROW_SCRATCH");
  const std::filesystem::path base =
      home != nullptr && *home != '\0' ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
  const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path folder =
      base / ("platform." + std::string(test.test_suite_name()) + "." + std::string(test.name()));
  remove_folder(folder);
  std::filesystem::create_directories(folder);
  folder_ = folder.string();
}

void ScratchFolder::TearDown() { remove_folder(folder_); }

std::string ScratchFolder::path(const char* leaf) const { return (std::filesystem::path(folder_) / leaf).string(); }

std::string contents(const std::string& name) {
  // Binary mode keeps CR LF pairs as they are on disk. A file that can't be opened reads as an
  // empty string, just like an empty one.
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

namespace {

TEST_F(ScratchFolder, ACutMovesTheOffsetSoTheNextWriteLandsAtTheNewEnd) {
  const std::string name = path("report.out");
  platform::output_file file;
  ASSERT_EQ(platform::open_output_file(name.c_str(), 0664, &file), 0);
  ASSERT_TRUE(file.regular_report);
  std::int64_t written = 0;
  ASSERT_EQ(platform::write_all(file.fd, "0123456789", 10, &written), 0);
  ASSERT_EQ(platform::cut_output_file(file, 4), 0);
  ASSERT_EQ(platform::write_all(file.fd, "xy", 2, &written), 0);
  platform::close_descriptor(file.fd);
  EXPECT_EQ(contents(name), "0123xy");
}

// Locks of the open file exclude two claims of one process; the POSIX-only
// build has the process's own locks, which do not.
constexpr char same_process_allowed[] = "a process's own locks do not exclude its own second claim";

TEST_F(ScratchFolder, ASecondClaimIsAnotherRunsUntilTheFirstLetsGoAndAskingTakesNone) {
  if (CYCLOTHROW_POSIX_ONLY) {
    GTEST_SKIP() << same_process_allowed;
  }
  const std::string name = path("report.out");
  platform::output_file first;
  platform::output_file second;
  platform::output_file third;
  ASSERT_EQ(platform::open_output_file(name.c_str(), 0664, &first), 0);
  ASSERT_EQ(platform::open_output_file(name.c_str(), 0664, &second), 0);
  ASSERT_EQ(platform::open_output_file(name.c_str(), 0664, &third), 0);
  EXPECT_EQ(platform::claim_holder(name.c_str(), second.fd), 0);
  ASSERT_EQ(platform::claim_output_file(first), 0) << "asking kept the claim";
  EXPECT_EQ(platform::claim_output_file(second), platform::claimed_by_another_run);
  EXPECT_EQ(platform::claim_holder(name.c_str(), second.fd), platform::claimed_by_another_run);
  platform::close_descriptor(first.fd);
  EXPECT_EQ(platform::claim_holder(name.c_str(), second.fd), 0);
  EXPECT_EQ(platform::claim_output_file(second), 0) << "asking kept the claim";
  EXPECT_EQ(platform::claim_output_file(third), platform::claimed_by_another_run);
  platform::close_descriptor(second.fd);
  platform::close_descriptor(third.fd);
}

TEST_F(ScratchFolder, AFileIsDescribedAsOneAndItsOffsetFollowsItsWrites) {
  platform::output_file file;
  ASSERT_EQ(platform::open_output_file(path("report.out").c_str(), 0664, &file), 0);
  platform::stream_description kind;
  ASSERT_EQ(platform::describe_stream(file.fd, &kind), 0);
  EXPECT_TRUE(kind.regular_file);
  EXPECT_FALSE(kind.terminal);
  std::int64_t offset = -1;
  ASSERT_EQ(platform::offset_of(file.fd, &offset), 0);
  EXPECT_EQ(offset, 0);
  std::int64_t written = 0;
  ASSERT_EQ(platform::write_all(file.fd, "line\n", 5, &written), 0);
  ASSERT_EQ(platform::offset_of(file.fd, &offset), 0);
  EXPECT_EQ(offset, written) << "the offset stands where the bytes as written end";
  platform::close_descriptor(file.fd);
}

TEST_F(ScratchFolder, ANameIsTheFileItOpensAndAMissingOneIsCreatedByNoQuestion) {
  const std::string name = path("report.out");
  platform::output_file other;
  ASSERT_EQ(platform::open_output_file(path("other.out").c_str(), 0664, &other), 0);
  bool same = true;
  EXPECT_EQ(platform::same_file(name.c_str(), other.fd, &same), 0) << "a missing name is no file";
  EXPECT_FALSE(same);
  EXPECT_FALSE(std::filesystem::exists(name)) << "asking created the file";

  platform::output_file file;
  ASSERT_EQ(platform::open_output_file(name.c_str(), 0664, &file), 0);
  EXPECT_EQ(platform::same_file(name.c_str(), file.fd, &same), 0);
  EXPECT_TRUE(same);
  EXPECT_EQ(platform::same_file(name.c_str(), other.fd, &same), 0);
  EXPECT_FALSE(same);
  EXPECT_EQ(platform::same_file(file.fd, other.fd, &same), 0);
  EXPECT_FALSE(same);
  bool deleted = true;
  EXPECT_EQ(platform::was_deleted(file, &deleted), 0);
  EXPECT_FALSE(deleted);
  platform::close_descriptor(file.fd);
  platform::close_descriptor(other.fd);
}

}  // namespace
}  // namespace cyclothrow
