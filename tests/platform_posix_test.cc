// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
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
  const int result = platform::write_all(pipe_ends[1], sent.data(), sent.size());

  const itimerval off = {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  ::close(pipe_ends[1]);
  reader.join();
  ::close(pipe_ends[0]);

  EXPECT_EQ(result, 0);
  EXPECT_GT(alarms.load(), 10) << "the writer was hardly interrupted: the test proves little";
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes arrived intact";
}

TEST(WriteAll, ReportsTheReasonOfAFailedWrite) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[1]);
  EXPECT_EQ(platform::write_all(pipe_ends[1], "x", 1), EBADF);
  ::close(pipe_ends[0]);
}

}  // namespace
}  // namespace cyclothrow
