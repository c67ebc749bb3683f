// SPDX-License-Identifier: MIT
// POSIX side of the platform seam: open(2), fcntl(2), write(2) and read(2).
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace cyclothrow::platform {
namespace {

// The report outgrows 2 GiB within a minute: 32-bit systems build this
// file with 64-bit offsets.
static_assert(sizeof(off_t) >= 8, "file offsets must be 64 bits wide");

// The byte the claim locks: far beyond any report, below the largest
// offset, and the one the Windows build locks, so that wine maps its lock
// onto this very byte and native and Windows runs exclude each other.
constexpr off_t claim_offset = INT64_MAX - 1;

// Whether SIGPIPE, as the program inherited it, would have ended it.
bool sigpipe_was_default = false;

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

bool is_regular_file(descriptor fd, int* error) {
  struct stat status = {};
  if (::fstat(fd, &status) < 0) {
    *error = errno;
    return false;
  }
  *error = 0;
  return S_ISREG(status.st_mode);
}

}  // namespace

void prepare_process() {
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction inherited = {};
  sigset_t blocked;
  sigemptyset(&blocked);
  if (::sigaction(SIGPIPE, &ignore, &inherited) == 0 && ::sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0) {
    sigpipe_was_default = (inherited.sa_flags & SA_SIGINFO) == 0 && inherited.sa_handler == SIG_DFL &&
                          sigismember(&blocked, SIGPIPE) == 0;
  }
}

void end_by_broken_pipe() {
  if (!sigpipe_was_default) {
    return;
  }
  static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
  static_cast<void>(std::raise(SIGPIPE));
}

int open_output_file(const char* name, unsigned permissions, descriptor* out) {
  // Opened without O_TRUNC: until the file is known to be this run's, an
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
  *out = fd;
  return 0;
}

int claim_output_file(descriptor fd) {
  int error = 0;
  if (!is_regular_file(fd, &error)) {
    return error;
  }
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = claim_offset;
  lock.l_len = 1;
  // A lock of the open file itself, not of the process, where the kernel
  // has them; a kernel without them takes the process's lock instead.
  int result = ::fcntl(fd, F_OFD_SETLK, &lock);
  if (result < 0 && errno == EINVAL) {
    result = ::fcntl(fd, F_SETLK, &lock);
  }
  if (result == 0) {
    return 0;
  }
  error = errno;
  if (error == EAGAIN || error == EACCES) {
    return file_in_use;
  }
  // A file system without locks (NFS mounted with nolock) cannot hold the
  // claim: the run goes on unclaimed.
  if (error == ENOLCK || error == EOPNOTSUPP) {
    return 0;
  }
  return error;
}

int empty_output_file(descriptor fd) {
  int error = 0;
  if (!is_regular_file(fd, &error)) {
    return error;
  }
  int result = 0;
  do {
    result = ::ftruncate(fd, 0);
  } while (result < 0 && errno == EINTR);
  return result < 0 ? errno : 0;
}

void close_descriptor(descriptor fd) { ::close(fd); }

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
    if (written == 0) {
      return ENOSPC;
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

void keep_error_in_view(descriptor /*shown_on*/) {}

}  // namespace cyclothrow::platform
