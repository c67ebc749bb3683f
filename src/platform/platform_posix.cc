// SPDX-License-Identifier: MIT
// POSIX side of the platform seam: open(2), fcntl(2), write(2) and read(2).
//
// It builds with POSIX.1-2008 alone. One Linux call is used only where
// the system declares it: locks of the open file (F_OFD_SETLK), whose
// POSIX form is the process's own lock.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "platform/platform.h"

namespace cyclothrow::platform {
namespace {

// The report outgrows 2 GiB within minutes: 32-bit systems build this
// file with 64-bit offsets.
static_assert(sizeof(off_t) >= 8, "file offsets must be 64 bits wide");

// Whether SIGPIPE, as the program inherited it, would have ended it. A
// blocked one needs no test of its own: raised again it stays pending,
// and the run ends with its message instead.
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

// Whether `fd` is open on a regular file; one that cannot be asked is not.
bool is_regular(descriptor fd) {
  struct stat status = {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// A write that took nothing: only a file can be full.
[[gnu::cold, gnu::noinline]] int reason_nothing_was_taken(descriptor fd) { return is_regular(fd) ? ENOSPC : EIO; }

struct flock claim_lock() {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = claim_offset;
  lock.l_len = 1;
  return lock;
}

// The commands that set and ask the claim's lock: the open file's own
// where the system has them, else the process's.
struct lock_commands {
  int set;
  int get;
};

constexpr lock_commands process_locks = {F_SETLK, F_GETLK};
#if defined(F_OFD_SETLK) && defined(F_OFD_GETLK)
constexpr lock_commands first_locks = {F_OFD_SETLK, F_OFD_GETLK};
#else
constexpr lock_commands first_locks = process_locks;
#endif

// Tells whose lock stands in the claim's way: an exclusive lock of the
// claim's one byte is a run's, anything else another program's; 0 when
// it has gone by now. `get` is the query that matches the lock asked for.
int who_holds_the_claim(descriptor fd, int get) {
  struct flock lock = claim_lock();
  if (::fcntl(fd, get, &lock) < 0) {
    return errno;
  }
  if (lock.l_type == F_UNLCK) {
    return 0;
  }
  const bool a_run = lock.l_type == F_WRLCK && lock.l_start == claim_offset && lock.l_len == 1;
  return a_run ? claimed_by_another_run : locked_by_another_program;
}

}  // namespace

void utf8_arguments(int* /*argc*/, char*** /*argv*/) {}

void prepare_process() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  static_cast<void>(::sigaction(SIGXFSZ, &ignore, nullptr));
  // A handler cannot survive exec: what the program inherited is the
  // default or ignored.
  struct sigaction inherited = {};
  if (::sigaction(SIGPIPE, &ignore, &inherited) == 0) {
    sigpipe_was_default = inherited.sa_handler == SIG_DFL;
  }
}

void end_by_broken_pipe() {
  if (!sigpipe_was_default) {
    return;
  }
  static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
  static_cast<void>(std::raise(SIGPIPE));
}

int open_output_file(const char* name, unsigned permissions, output_file* out) {
  // Opened without O_TRUNC: until the file is known to be this run's, an
  // old report keeps its content.
  descriptor fd = no_descriptor;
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
  struct stat status = {};
  if (::fstat(fd, &status) < 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  out->fd = fd;
  out->regular_report = S_ISREG(status.st_mode);
  // A file just opened by its name has a link wherever links are counted.
  out->links_counted = status.st_nlink > 0;
  return 0;
}

namespace {

// Takes the claim's lock on `fd` with `locks`, as claim_output_file says.
int claim_with(descriptor fd, lock_commands locks) {
  for (int attempt = 1;;) {
    struct flock lock = claim_lock();
    if (::fcntl(fd, locks.set, &lock) == 0) {
      return 0;
    }
    const int error = errno;
    // A kernel without locks of the open file takes the process's lock
    // instead; the switch is no attempt of its own.
    if (error == EINVAL && locks.set != process_locks.set) {
      locks = process_locks;
      continue;
    }
    if (error == EAGAIN || error == EACCES) {
      if (const int holder = who_holds_the_claim(fd, locks.get); holder != 0) {
        return holder;
      }
      // The lock went by the time it was asked about: tried again, but a
      // lock that comes and goes for ever is another program's.
      if (++attempt > claim_attempts) {
        return locked_by_another_program;
      }
      continue;
    }
    // No lock manager to be reached (NFS), or a file system that keeps no
    // locks: the run plays on unclaimed rather than not at all.
    if (error == ENOLCK || error == ENOTSUP) {
      return 0;
    }
    return error;
  }
}

}  // namespace

int claim_output_file(const output_file& file) { return file.regular_report ? claim_with(file.fd, first_locks) : 0; }

int claim_stream(descriptor fd) {
  // The process's own lock: one of the description would outlive the run
  // wherever a parent or the shell keeps the description open.
  return is_regular(fd) ? claim_with(fd, process_locks) : 0;
}

int claim_holder(const char* /*name*/, descriptor fd) {
  if (!is_regular(fd)) {
    return 0;
  }
  int holder = who_holds_the_claim(fd, first_locks.get);
  if (holder == EINVAL && first_locks.get != process_locks.get) {
    holder = who_holds_the_claim(fd, process_locks.get);
  }
  // Where no lock can be kept, no run can hold one either.
  return holder == ENOLCK || holder == ENOTSUP ? 0 : holder;
}

int cut_output_file(const output_file& file, std::int64_t length) {
  if (!file.regular_report) {
    return 0;
  }
  int result = 0;
  do {
    result = ::ftruncate(file.fd, static_cast<off_t>(length));
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    return errno;
  }
  return ::lseek(file.fd, static_cast<off_t>(length), SEEK_SET) < 0 ? errno : 0;
}

int was_deleted(const output_file& file, bool* deleted) {
  *deleted = false;
  if (!file.regular_report) {
    return 0;
  }
  struct stat status = {};
  if (::fstat(file.fd, &status) < 0) {
    return errno;
  }
  *deleted = file.links_counted && status.st_nlink == 0;
  return 0;
}

void close_descriptor(descriptor fd) { static_cast<void>(::close(fd)); }

namespace {

int same_as(const struct stat& first, descriptor fd, bool* same) {
  struct stat second = {};
  if (::fstat(fd, &second) < 0) {
    return errno;
  }
  *same = S_ISREG(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  return 0;
}

}  // namespace

int same_file(descriptor a, descriptor b, bool* same) {
  *same = false;
  struct stat first = {};
  return ::fstat(a, &first) < 0 ? errno : same_as(first, b, same);
}

int same_file(const char* name, descriptor fd, bool* same) {
  *same = false;
  if (!is_regular(fd)) {
    return 0;
  }
  struct stat first = {};
  if (::stat(name, &first) == 0) {
    return same_as(first, fd, same);
  }
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) {
    return 0;
  }
  // The folder shows the name, but what it leads to cannot be reached.
  struct stat entry = {};
  return ::lstat(name, &entry) == 0 && S_ISLNK(entry.st_mode) ? 0 : error;
}

int describe_stream(descriptor fd, stream_description* out) {
  struct stat status = {};
  if (::fstat(fd, &status) < 0) {
    return errno;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // How a file was opened matters only to a file, which may hold data.
  if (flags < 0 && S_ISREG(status.st_mode)) {
    return errno;
  }
  out->regular_file = S_ISREG(status.st_mode);
  out->terminal = ::isatty(fd) == 1;
  out->appends = flags >= 0 && (flags & O_APPEND) != 0 ? answer::yes : answer::no;
  out->read_only = flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
  return 0;
}

int same_description(descriptor a, descriptor b, bool* same) {
  *same = false;
  const int flags_a = ::fcntl(a, F_GETFL);
  const int flags_b = ::fcntl(b, F_GETFL);
  if (flags_a < 0 || flags_b < 0) {
    return errno;
  }
  if (flags_a != flags_b) {
    return 0;
  }
  // The status flags belong to the description: one changed through `a`
  // shows through `b` only when both are one. O_NONBLOCK changes nothing
  // for a regular file, and is put back at once.
  if (::fcntl(a, F_SETFL, flags_a ^ O_NONBLOCK) < 0) {
    return errno;
  }
  const int seen = ::fcntl(b, F_GETFL);
  const int error = errno;
  static_cast<void>(::fcntl(a, F_SETFL, flags_a));
  if (seen < 0) {
    return error;
  }
  *same = seen != flags_b;
  return 0;
}

int size_of(descriptor fd, std::int64_t* size) {
  struct stat status = {};
  if (::fstat(fd, &status) < 0) {
    return errno;
  }
  *size = status.st_size;
  return 0;
}

int hung_up(descriptor fd, bool* gone) {
  *gone = false;
  pollfd state = {fd, POLLOUT, 0};
  int ready = 0;
  while ((ready = ::poll(&state, 1, 0)) < 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  *gone = ready > 0 && (state.revents & POLLHUP) != 0;
  return 0;
}

int offset_of(descriptor fd, std::int64_t* offset) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) {
    return errno;
  }
  *offset = at;
  return 0;
}

namespace {

// The rest of a write that did not take everything at once: `done` bytes
// went out already, or the first call failed (-1) or took nothing (0).
[[gnu::cold, gnu::noinline]] int write_rest(descriptor fd, const char* data, std::size_t size, ssize_t took,
                                            std::int64_t* written) {
  std::size_t done = 0;
  int error = 0;
  for (;;) {
    if (took > 0) {
      done += static_cast<std::size_t>(took);
      if (done == size) {
        break;
      }
    } else if ((error = took == 0 ? reason_nothing_was_taken(fd) : retry_after_failure(fd, POLLOUT)) != 0) {
      break;
    }
    took = ::write(fd, data + done, size - done);
  }
  *written += static_cast<std::int64_t>(done);
  return error;
}

}  // namespace

int write_all(descriptor fd, const char* data, std::size_t size, std::int64_t* written) {
  // A write almost always takes everything at once: that path is one call.
  const ssize_t took = ::write(fd, data, size);
  if (took >= 0 && static_cast<std::size_t>(took) == size) {
    *written += took;
    return 0;
  }
  return write_rest(fd, data, size, took, written);
}

int read_some(descriptor fd, char* data, std::size_t size, std::size_t* got) {
  for (;;) {
    const ssize_t took = ::read(fd, data, size);
    if (took >= 0) {
      *got = static_cast<std::size_t>(took);
      return 0;
    }
    if (const int error = retry_after_failure(fd, POLLIN); error != 0) {
      return error;
    }
  }
}

void keep_in_view(descriptor /*shown_on*/) {}

}  // namespace cyclothrow::platform
