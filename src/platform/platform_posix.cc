// SPDX-License-Identifier: MIT
// POSIX side of the platform seam: open(2), write(2) and read(2).
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace cyclothrow::platform {
namespace {

// Decides what a read or write that returned -1 leaves to do: go on
// (returns 0) after an interrupted call, or after waiting until `fd` is
// ready for `events` when its owner chose non-blocking mode (it is left as
// it is and waited on instead); else returns the reason it failed. Kept
// out of line so that the loops around the calls stay small.
[[gnu::cold, gnu::noinline]] int retry_after_failure(descriptor fd, short events) {
  int error = errno;
  if (error == EINTR) {
    return 0;
  }
  if (error != EAGAIN && error != EWOULDBLOCK) {
    return error;
  }
  pollfd ready = {fd, events, 0};
  while (::poll(&ready, 1, -1) < 0) {
    error = errno;
    if (error != EINTR) {
      return error;
    }
  }
  return 0;
}

}  // namespace

void prepare_process() { static_cast<void>(std::signal(SIGXFSZ, SIG_IGN)); }

int create_output_file(const char* name, unsigned permissions, descriptor* out) {
  // Opened without O_TRUNC: until the descriptor is known to be usable, an
  // old report keeps its content.
  int fd = -1;
  do {
    fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return errno;
  }
  if (fd < first_private_descriptor) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, first_private_descriptor);
    // A descriptor limit at or below the first private one reads as an
    // invalid argument; the reason is that no descriptor is left.
    const int error = errno == EINVAL ? EMFILE : errno;
    ::close(fd);
    if (moved < 0) {
      return error;
    }
    fd = moved;
  }
  // Devices and pipes (a link to /dev/full, a FIFO) cannot be truncated,
  // and there is nothing in them to empty.
  struct stat status = {};
  int result = ::fstat(fd, &status);
  if (result == 0 && S_ISREG(status.st_mode)) {
    do {
      result = ::ftruncate(fd, 0);
    } while (result < 0 && errno == EINTR);
  }
  if (result < 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  *out = fd;
  return 0;
}

bool same_file(descriptor a, descriptor b) {
  struct stat first = {};
  struct stat second = {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

int write_all(descriptor fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (const int error = retry_after_failure(fd, POLLOUT); error != 0) {
        return error;
      }
      continue;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

long read_some(descriptor fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got >= 0) {
      return static_cast<long>(got);
    }
    if (retry_after_failure(fd, POLLIN) != 0) {
      return -1;
    }
  }
}

void keep_error_in_view() {}

}  // namespace cyclothrow::platform
