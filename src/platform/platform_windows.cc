// Windows side of the platform seam: the C runtime's low-level I/O.
//
// Descriptors opened with _O_TEXT, and the standard ones, which the runtime
// opens in text mode, turn each line feed into CR LF on the way out.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

namespace cyclothrow::platform {

int create_output_file(const char* name, unsigned permissions, descriptor* out) {
  // Windows keeps only a read-only attribute: the file is writable when
  // the owner may write it, and always readable.
  const int mode = (permissions & 0200U) != 0 ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  const int fd = ::_open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT | _O_NOINHERIT, mode);
  if (fd < 0) {
    return errno;
  }
  *out = fd;
  return 0;
}

int write_all(descriptor fd, const char* data, std::size_t size) {
  while (size > 0) {
    const unsigned chunk = size > INT_MAX ? static_cast<unsigned>(INT_MAX) : static_cast<unsigned>(size);
    const int written = ::_write(fd, data, chunk);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (written == 0) {
      // A text-mode write that took nothing means the device is full.
      return ENOSPC;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int read_byte(descriptor fd, char* byte) {
  const int got = ::_read(fd, byte, 1);
  return got < 0 ? -1 : got;
}

}  // namespace cyclothrow::platform
