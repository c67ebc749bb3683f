// POSIX side of the platform seam: open(2), write(2) and read(2).
#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace cyclothrow::platform {

int create_output_file(const char* name, unsigned permissions, descriptor* out) {
  int fd = -1;
  do {
    fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return errno;
  }
  *out = fd;
  return 0;
}

int write_all(descriptor fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int read_byte(descriptor fd, char* byte) {
  for (;;) {
    const ssize_t got = ::read(fd, byte, 1);
    if (got >= 0) {
      return static_cast<int>(got);
    }
    if (errno != EINTR) {
      return -1;
    }
  }
}

}  // namespace cyclothrow::platform
