// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace cyclothrow {
namespace {

std::atomic<int> alarms{0};

void count_alarm(int /*signal*/) { alarms.fetch_add(1); }

// A timer interrupts the writer again and again while a slow reader keeps
// the pipe full, so that write(2) returns early, short or with EINTR,
// many times over; every byte must still arrive, in order.
TEST(WriteAll, FinishesThroughShortAndInterruptedWrites) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);

  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  std::string received;
  // Started with the alarm blocked, the reader inherits the block, so only
  // the writer is ever interrupted.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr), 0);
  std::thread reader([&] {
    char chunk[1024];
    for (;;) {
      const ssize_t got = ::read(pipe_ends[0], chunk, sizeof chunk);
      if (got <= 0) {
        break;
      }
      received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr), 0);

  struct sigaction on_alarm = {};
  on_alarm.sa_handler = count_alarm;  // no SA_RESTART: calls are cut short
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGALRM, &on_alarm, &previous), 0);
  const itimerval often = {{0, 100}, {0, 100}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &often, nullptr), 0);

  std::string sent(8 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) {
    sent[i] = static_cast<char>('a' + i % 23);
  }
  std::int64_t written = 0;
  const int result = platform::write_all(pipe_ends[1], sent.data(), sent.size(), &written);

  const itimerval off = {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  ::close(pipe_ends[1]);
  reader.join();
  ::close(pipe_ends[0]);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(written, static_cast<std::int64_t>(sent.size()));
  EXPECT_GT(alarms.load(), 10) << "the writer was hardly interrupted: the test proves little";
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes arrived intact";
}

// A write that fails part-way gives the system's reason and counts what
// went out before it: the program cuts its report back by that count.
TEST(WriteAll, GivesTheReasonAndCountsWhatWentOutBeforeAFailure) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous_xfsz = {};
  struct sigaction previous_pipe = {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous_xfsz), 0);
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous_pipe), 0);

  char name[] = "/tmp/cyclothrow-write-all-XXXXXX";
  const int file = ::mkstemp(name);
  ASSERT_GE(file, 0);
  ::unlink(name);
  rlimit previous_limit = {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
  rlimit small = previous_limit;
  small.rlim_cur = 10000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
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

}  // namespace
}  // namespace cyclothrow
