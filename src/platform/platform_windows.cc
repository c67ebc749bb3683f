// SPDX-License-Identifier: MIT
// Windows side of the platform seam: the C runtime's low-level I/O.
//
// Descriptors opened with _O_TEXT, and the standard ones, which the runtime
// opens in text mode, turn each line feed into CR LF on the way out.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace cyclothrow::platform {

void prepare_process() {}

int create_output_file(const char* name, unsigned permissions, descriptor* out) {
  // Windows keeps only a read-only attribute: the file is writable when
  // the owner may write it, and always readable.
  const int mode = (permissions & 0200U) != 0 ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  // Opened without _O_TRUNC: until the descriptor is known to be usable,
  // an old report keeps its content.
  int fd = ::_open(name, _O_WRONLY | _O_CREAT | _O_TEXT | _O_NOINHERIT, mode);
  if (fd < 0) {
    return errno;
  }
  // A standard descriptor that was closed would be handed out again: the
  // runtime has no way to ask for a higher one, so duplicate until the
  // copy lands above them, then give the low ones back.
  int low[first_private_descriptor];
  int held = 0;
  while (fd >= 0 && fd < first_private_descriptor) {
    low[held++] = fd;
    fd = ::_dup(fd);
  }
  const int error = errno;
  for (int i = 0; i < held; ++i) {
    ::_close(low[i]);
  }
  if (fd < 0) {
    return error;
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (held > 0) {
    // A duplicate is inheritable; the file stays the program's own.
    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  }
  // Only a file on disk has content to empty; a device has none.
  if (::GetFileType(handle) == FILE_TYPE_DISK) {
    if (const errno_t failed = ::_chsize_s(fd, 0); failed != 0) {
      ::_close(fd);
      return failed;
    }
  }
  *out = fd;
  return 0;
}

bool same_file(descriptor a, descriptor b) {
  // FileIdInfo, not GetFileInformationByHandle: it also answers for a
  // standard handle that the parent opened for writing alone.
  FILE_ID_INFO first = {};
  FILE_ID_INFO second = {};
  const auto query = [](descriptor fd, FILE_ID_INFO* id) {
    return ::GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), FileIdInfo, id, sizeof *id) !=
           0;
  };
  if (!query(a, &first) || !query(b, &second) || std::memcmp(&first.FileId, &second.FileId, sizeof first.FileId) != 0) {
    return false;
  }
  // A volume serial number of 0 is unknown: wine gives it for a handle
  // that came from outside the Windows world, such as a shell's redirection.
  return first.VolumeSerialNumber == second.VolumeSerialNumber || first.VolumeSerialNumber == 0 ||
         second.VolumeSerialNumber == 0;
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

long read_some(descriptor fd, char* data, std::size_t size) {
  const unsigned chunk = size > INT_MAX ? static_cast<unsigned>(INT_MAX) : static_cast<unsigned>(size);
  const int got = ::_read(fd, data, chunk);
  return got < 0 ? -1L : static_cast<long>(got);
}

void keep_error_in_view() {
  // A shell that started the program shares its console, so the count
  // is 1 only when the console came into being with the program.
  DWORD attached[2];
  if (::GetConsoleProcessList(attached, 2) != 1) {
    return;
  }
  DWORD mode = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr || ::GetConsoleMode(input, &mode) == 0) {
    return;
  }
  static_cast<void>(std::fputs("Press Enter to close this window.\n", stderr));
  static_cast<void>(std::fflush(stderr));
  char line[256];
  for (;;) {
    const long got = read_some(standard_input, line, sizeof line);
    if (got <= 0 || std::memchr(line, '\n', static_cast<std::size_t>(got)) != nullptr) {
      return;
    }
  }
}

}  // namespace cyclothrow::platform
