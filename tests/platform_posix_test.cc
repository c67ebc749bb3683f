// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform_test.h"

namespace cyclothrow {
namespace {

// Added to by the signal handler on the writing thread and read by the reader thread, so it is
// atomic: a handler could not take a lock. It is not set back to 0, which is why the reader
// compares against a starting value.
std::atomic<int> alarms{0};
// How many alarms must go off while the pipe is full. At one every 100 microseconds, 20 of them
// keep the writer waiting for about 2 milliseconds or more.
constexpr int blocked_alarms = 20;

void count_alarm(int /*signal*/) { alarms.fetch_add(1); }

// A timer interrupts the writer again and again while a slow reader keeps
// the pipe full, so that write(2) returns early, short or with EINTR,
// many times over; every byte must still arrive, in order.
TEST(WriteAll, FinishesThroughShortAndInterruptedWrites) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);

  // Used twice: to block the alarm before the reader starts, and to let it through again on this
  // thread alone once the reader has inherited the block.
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  std::string received;
  // Started with the alarm blocked, the reader inherits the block, so only
  // the writer is ever interrupted.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr), 0);
  // Each wait below is bounded, so that a writer that gives up early (an
  // interrupted write not retried) fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // A plain int is enough: the reader writes it before it ends, and this thread reads it only
  // after the join.
  int alarms_while_full = 0;
  std::thread reader([&] {
    // Reads nothing until the pipe is full and the timer has gone off a
    // given number of times since: each of those alarms found the writer
    // blocked in write(2).
    int pipe_size = ::fcntl(pipe_ends[0], F_GETPIPE_SZ);
    // FIONREAD gives the bytes waiting in the pipe, so the loop ends when they reach the pipe's
    // size, when the ioctl fails, or at the deadline.
    for (int queued = 0; ::ioctl(pipe_ends[0], FIONREAD, &queued) == 0 && queued < pipe_size &&
                         std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::yield();
    }
    // Taken only once the pipe is full, so that alarms that went off while it was still filling do
    // not count towards the 20.
    const int before = alarms.load();
    while (alarms.load() < before + blocked_alarms && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    alarms_while_full = alarms.load() - before;
    char chunk[1024];
    for (;;) {
      const ssize_t got = ::read(pipe_ends[0], chunk, sizeof chunk);
      // Zero is the end of the pipe, which comes only when the writing end has been closed and all
      // it sent has been read.
      if (got <= 0) {
        break;
      }
      received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr), 0);

  // The handler goes in before the timer starts, because the default action of SIGALRM ends the
  // process. For the same reason the timer is stopped below before the previous action is put
  // back.
  struct sigaction on_alarm = {};
  on_alarm.sa_handler = count_alarm;  // no SA_RESTART: calls are cut short
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGALRM, &on_alarm, &previous), 0);
  // The interval comes first, then the first delay, both 100 microseconds. A first delay of zero
  // would leave the timer off.
  const itimerval often = {{0, 100}, {0, 100}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &often, nullptr), 0);

  // 8 MiB, far more than a pipe holds by default, so the writer must block. The letters repeat
  // every 23 bytes, which divides no power of two: a lost block of 4096 bytes would shift what
  // follows by 2 letters (4096 = 178 * 23 + 2) and show in the comparison.
  std::string sent(8 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) {
    sent[i] = static_cast<char>('a' + i % 23);
  }
  std::int64_t written = 0;
  const int result = platform::write_all(pipe_ends[1], sent.data(), sent.size(), &written);

  // All zeros turns the timer off.
  const itimerval off = {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  ::close(pipe_ends[1]);
  // The writing end must be closed before this join: while it is open the reader's last read waits
  // for more and the join would not return.
  reader.join();
  ::close(pipe_ends[0]);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(written, static_cast<std::int64_t>(sent.size()));
  EXPECT_GE(alarms_while_full, blocked_alarms) << "the writer was not waiting in a full pipe";
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes, not megabytes of text.
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes arrived intact";
}

// A write that fails part-way gives the system's reason and counts what
// went out before it: the program cuts its report back by that count.
TEST(WriteAll, GivesTheReasonAndCountsWhatWentOutBeforeAFailure) {
  // By default both signals end the process. Ignored, they let write(2) return EFBIG at the size
  // limit and EPIPE on a pipe with no reader, which are the reasons this test expects back.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous_xfsz = {};
  struct sigaction previous_pipe = {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous_xfsz), 0);
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous_pipe), 0);

  // In the folder TMPDIR names, as every temporary file should be.
  std::string name = (std::filesystem::temp_directory_path() / "cyclothrow-write-all-XXXXXX").string();
  // mkstemp writes the chosen name over the X's, so the string must be changeable. The name is
  // removed straight away and the file lasts until its descriptor is closed.
  const int file = ::mkstemp(name.data());
  ASSERT_GE(file, 0);
  ::unlink(name.c_str());
  rlimit previous_limit = {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so a plain user can raise the
  // soft one again afterwards.
  rlimit small = previous_limit;
  small.rlim_cur = 10000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Of the 25000 bytes the first 10000 fit under the limit and go out as a short write; the next
  // write starts at the limit and fails. The count goes from 5 to 10005, while the file itself
  // ends at 10000.
  const std::string text(25000, 'x');
  std::int64_t written = 5;  // added to, not replaced
  const int too_large = platform::write_all(file, text.data(), text.size(), &written);
  ::setrlimit(RLIMIT_FSIZE, &previous_limit);
  EXPECT_EQ(too_large, EFBIG);
  EXPECT_EQ(written, 5 + 10000);
  EXPECT_EQ(::lseek(file, 0, SEEK_END), 10000);
  ::close(file);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  written = 0;
  EXPECT_EQ(platform::write_all(pipe_ends[1], "x", 1, &written), EPIPE);
  EXPECT_EQ(written, 0);
  ::close(pipe_ends[1]);

  ::sigaction(SIGXFSZ, &previous_xfsz, nullptr);
  ::sigaction(SIGPIPE, &previous_pipe, nullptr);
}

// A run on a kernel without open-file locks claims with the process's own
// lock: a child stands in for it.
TEST_F(ScratchFolder, AClaimByAnotherProcessesOwnLockIsAnotherRuns) {
  const std::string name = path("report.out");
  platform::output_file first;
  // Creates the file, since the child opens it without O_CREAT. It is closed before the fork, so
  // the child locks through a descriptor of its own.
  ASSERT_EQ(platform::open_output_file(name.c_str(), 0644, &first), 0);
  platform::close_descriptor(first.fd);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(name.c_str(), O_WRONLY);
    // F_SETLK locks belong to the process and go when it ends, so the child pauses after taking
    // this one. The lock covers the single byte at the claim offset, which need not exist in the
    // file; a length of 0 would reach to the end of the file and beyond.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = platform::claim_offset;
    lock.l_len = 1;
    const char done = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    // A write that fails leaves the parent's read to see it end.
    if (::write(ready[1], &done, 1) != 1) {
      ::_exit(1);
    }
    ::pause();
    ::_exit(0);
  }
  char done = 0;
  // Waits for the child's answer, so the lock is already held when the claim below is tried. The
  // child is killed only after that.
  EXPECT_EQ(::read(ready[0], &done, 1), 1);
  EXPECT_EQ(done, 'y') << "the child could not lock";
  platform::output_file third;
  ASSERT_EQ(platform::open_output_file(name.c_str(), 0644, &third), 0);
  EXPECT_EQ(platform::claim_output_file(third), platform::claimed_by_another_run);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  platform::close_descriptor(third.fd);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(ScratchFolder, ANameIsTheSameFileOnlyAsTheRegularFileItLeadsTo) {
  const std::string name = path("report.out");
  const std::string link = path("link.out");
  bool same = false;
  platform::output_file file;
  ASSERT_EQ(platform::open_output_file(name.c_str(), 0644, &file), 0);
  ASSERT_EQ(::symlink(name.c_str(), link.c_str()), 0);
  EXPECT_EQ(platform::same_file(link.c_str(), file.fd, &same), 0);
  EXPECT_TRUE(same) << "a link names the file it leads to";

  // Not a regular file: never a report, however it is reached.
  const std::string pipe_name = path("pipe");
  ASSERT_EQ(::mkfifo(pipe_name.c_str(), 0600), 0);
  // The reading end is opened first and without blocking, so it does not wait for a writer.
  // Opening the writing end then finds a reader and returns at once; in the other order it would
  // wait for ever.
  const int reader = ::open(pipe_name.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(pipe_name.c_str(), O_WRONLY);
  EXPECT_EQ(platform::same_file(pipe_name.c_str(), writer, &same), 0);
  EXPECT_FALSE(same);
  EXPECT_EQ(platform::same_file(reader, writer, &same), 0);
  EXPECT_FALSE(same);
  // The descriptor is asked first: a name that cannot be looked up does
  // not matter beside a pipe.
  EXPECT_EQ(platform::same_file(path("missing/report.out").c_str(), writer, &same), 0);
  EXPECT_FALSE(same);
  EXPECT_EQ(platform::claim_holder(pipe_name.c_str(), writer), 0) << "a pipe holds no claim";
  ::close(reader);
  ::close(writer);
  platform::close_descriptor(file.fd);
}

TEST_F(ScratchFolder, ALinkLoopLeadsToNoFile) {
  platform::output_file file;
  ASSERT_EQ(platform::open_output_file(path("report.out").c_str(), 0644, &file), 0);
  // Starts as true, so that the false expected below must have been written by the call.
  bool same = true;
  const std::string loop = path("loop.out");
  // A relative target is looked up from the link's own folder, so this link leads to itself.
  ASSERT_EQ(::symlink("loop.out", loop.c_str()), 0);
  EXPECT_EQ(platform::same_file(loop.c_str(), file.fd, &same), 0);
  EXPECT_FALSE(same);
  platform::close_descriptor(file.fd);
}

TEST_F(ScratchFolder, ALinkPastAClosedFolderLeadsToNoFileButANameInItCannotBeTold) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may search any folder: needs a plain user";
  }
  platform::output_file file;
  ASSERT_EQ(platform::open_output_file(path("report.out").c_str(), 0644, &file), 0);
  const std::string closed = path("closed");
  ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
  const std::string inside = closed + "/report.out";
  // Both names end at the same place behind the closed folder, where no file is ever made. Reached
  // through the link the answer is a plain no; named directly, the lookup's EACCES is handed back.
  ASSERT_EQ(::symlink(inside.c_str(), path("past.out").c_str()), 0);
  ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
  bool same = true;
  EXPECT_EQ(platform::same_file(path("past.out").c_str(), file.fd, &same), 0);
  EXPECT_FALSE(same);
  EXPECT_EQ(platform::same_file(inside.c_str(), file.fd, &same), EACCES);
  EXPECT_FALSE(same);
  ASSERT_EQ(::chmod(closed.c_str(), 0700), 0);
  platform::close_descriptor(file.fd);
}

TEST_F(ScratchFolder, AStreamIsDescribedByHowItWasOpened) {
  const std::string name = path("log");
  struct case_of {
    int flags;
    platform::answer appends;
    bool read_only;
  };
  using platform::answer;
  // The order matters: the first case creates the file, and the others open it without O_CREAT.
  for (const case_of c :
       {case_of{O_WRONLY | O_CREAT, answer::no, false}, case_of{O_WRONLY | O_APPEND, answer::yes, false},
        case_of{O_RDWR, answer::no, false}, case_of{O_RDONLY, answer::no, true}}) {
    const int fd = ::open(name.c_str(), c.flags, 0644);
    ASSERT_GE(fd, 0);
    platform::stream_description kind;
    EXPECT_EQ(platform::describe_stream(fd, &kind), 0);
    EXPECT_TRUE(kind.regular_file);
    EXPECT_FALSE(kind.terminal);
    EXPECT_EQ(kind.appends, c.appends) << c.flags;
    EXPECT_EQ(kind.read_only, c.read_only) << c.flags;
    ::close(fd);
  }
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  platform::stream_description kind;
  EXPECT_EQ(platform::describe_stream(pipe_ends[1], &kind), 0);
  EXPECT_FALSE(kind.regular_file);
  std::int64_t offset = 0;
  EXPECT_EQ(platform::offset_of(pipe_ends[1], &offset), ESPIPE);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  // Nothing is opened between the close and this call, so the number cannot have been given to
  // another file.
  EXPECT_EQ(platform::describe_stream(pipe_ends[1], &kind), EBADF) << "a closed descriptor";
}

TEST_F(ScratchFolder, OneDescriptionIsToldFromTwoOfOneFileAndLeftAsItWas) {
  const std::string name = path("log");
  const int first = ::open(name.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(first, 0);
  // A duplicate shares its open file description, status flags and offset included, while the
  // second open below makes a new one on the same file.
  const int copy = ::dup(first);
  const int second = ::open(name.c_str(), O_WRONLY);
  ASSERT_GE(copy, 0);
  ASSERT_GE(second, 0);
  // One value serves for both checks at the end: the two opens differ only in O_CREAT, which
  // F_GETFL does not report.
  const int flags = ::fcntl(first, F_GETFL);
  bool same = false;
  EXPECT_EQ(platform::same_description(first, copy, &same), 0);
  EXPECT_TRUE(same) << "a duplicate";
  EXPECT_EQ(platform::same_description(first, second, &same), 0);
  EXPECT_FALSE(same) << "opened twice";
  EXPECT_EQ(::fcntl(first, F_GETFL), flags) << "the flags put back";
  EXPECT_EQ(::fcntl(second, F_GETFL), flags);
  ::close(first);
  ::close(copy);
  ::close(second);
}

TEST_F(ScratchFolder, AFilesSizeFollowsItsWritesAndATerminalShowsItsOtherSideGone) {
  const std::string name = path("log");
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  std::int64_t size = -1;
  EXPECT_EQ(platform::size_of(fd, &size), 0);
  EXPECT_EQ(size, 0);
  std::int64_t written = 0;
  ASSERT_EQ(platform::write_all(fd, "abc", 3, &written), 0);
  // With the offset at 1 in a file of 3 bytes, an answer taken from the offset would be 1 and the
  // bytes left would be 2, so only the true size gives 3.
  ASSERT_EQ(::lseek(fd, 1, SEEK_SET), 1);
  EXPECT_EQ(platform::size_of(fd, &size), 0);
  EXPECT_EQ(size, 3) << "the offset does not change the size";
  ::close(fd);

  // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal. The other
  // side can be opened only once it has been unlocked.
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) {
    GTEST_SKIP() << "needs a pseudo-terminal, which this machine cannot open";
  }
  const int terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  bool gone = true;
  EXPECT_EQ(platform::hung_up(terminal, &gone), 0);
  EXPECT_FALSE(gone) << "a terminal whose other side is open";
  ::close(controller);
  EXPECT_EQ(platform::hung_up(terminal, &gone), 0);
  EXPECT_TRUE(gone) << "a terminal whose other side has closed";
  ::close(terminal);
}

TEST_F(ScratchFolder, OnlyAFileWithNoNameLeftIsDeleted) {
  const std::string name = path("report.out");
  platform::output_file file;
  ASSERT_EQ(platform::open_output_file(name.c_str(), 0644, &file), 0);
  bool deleted = true;
  EXPECT_EQ(platform::was_deleted(file, &deleted), 0);
  EXPECT_FALSE(deleted);
  const std::string moved = path("moved.out");
  // The question is put to the open file, not to its old name: after the rename it still has one
  // name, and after the unlink none, though the descriptor keeps it in being.
  ASSERT_EQ(::rename(name.c_str(), moved.c_str()), 0);
  EXPECT_EQ(platform::was_deleted(file, &deleted), 0);
  EXPECT_FALSE(deleted) << "renamed";
  ASSERT_EQ(::unlink(moved.c_str()), 0);
  EXPECT_EQ(platform::was_deleted(file, &deleted), 0);
  EXPECT_TRUE(deleted);
  platform::close_descriptor(file.fd);

  platform::output_file device;
  ASSERT_EQ(platform::open_output_file("/dev/null", 0644, &device), 0);
  // The answer was left true by the check before, so the false expected here is a fresh one.
  EXPECT_EQ(platform::was_deleted(device, &deleted), 0);
  EXPECT_FALSE(deleted) << "a device";
  platform::close_descriptor(device.fd);
}

}  // namespace
}  // namespace cyclothrow
