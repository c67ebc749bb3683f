// SPDX-License-Identifier: MIT
// Windows side of the platform seam: the C runtime's descriptors, written
// through WriteFile.
//
// The runtime's own text-mode _write maps a failed or short WriteFile to
// whatever error an earlier call left behind, so writes go to WriteFile
// directly, each line feed turned into CR LF here as text mode would, and
// the system's own error is mapped to the errno value that names it.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace cyclothrow::platform {
namespace {

// The byte the claim locks: far beyond any report, below 2^63, and the
// one the POSIX build locks (wine maps this lock onto a POSIX lock of the
// same byte, so native and Windows runs exclude each other).
constexpr DWORD claim_offset_low = 0xFFFFFFFEU;
constexpr DWORD claim_offset_high = 0x7FFFFFFFU;

HANDLE handle_of(descriptor fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// A standard descriptor with no handle behind it reads as -1 or -2.
bool usable(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && handle != reinterpret_cast<HANDLE>(-2);
}

int errno_of(DWORD code) {
  switch (code) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// Hands bytes that are already in their final form to the handle.
[[gnu::noinline]] int write_handle(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    DWORD written = 0;
    if (::WriteFile(handle, data, chunk, &written, nullptr) == 0) {
      return errno_of(::GetLastError());
    }
    if (written == 0) {
      // A disk file takes less than it was given only when the disk is full.
      return ENOSPC;
    }
    data += written;
    size -= written;
  }
  return 0;
}

}  // namespace

void prepare_process() {}

void end_by_broken_pipe() {}

int open_output_file(const char* name, unsigned permissions, descriptor* out) {
  // Windows keeps only a read-only attribute: the file is writable when
  // the owner may write it, and always readable.
  const int mode = (permissions & 0200U) != 0 ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  // Opened without _O_TRUNC: until the file is known to be this run's, an
  // old report keeps its content.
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
  // A duplicate is inheritable; the file stays the program's own.
  if (held > 0 && ::SetHandleInformation(handle_of(fd), HANDLE_FLAG_INHERIT, 0) == 0) {
    const int failed = errno_of(::GetLastError());
    ::_close(fd);
    return failed;
  }
  *out = fd;
  return 0;
}

int claim_output_file(descriptor fd) {
  const HANDLE handle = handle_of(fd);
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    return 0;
  }
  OVERLAPPED at = {};
  at.Offset = claim_offset_low;
  at.OffsetHigh = claim_offset_high;
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0) {
    return 0;
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
    return file_in_use;
  }
  // A file system that keeps no locks cannot hold the claim.
  if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) {
    return 0;
  }
  return errno_of(code);
}

int empty_output_file(descriptor fd) {
  // Only a file on disk has content to empty; a device has none.
  if (::GetFileType(handle_of(fd)) != FILE_TYPE_DISK) {
    return 0;
  }
  return ::_chsize_s(fd, 0);
}

void close_descriptor(descriptor fd) { ::_close(fd); }

bool same_file(descriptor a, descriptor b) {
  // FileIdInfo, not GetFileInformationByHandle: it also answers for a
  // standard handle that the parent opened for writing alone.
  FILE_ID_INFO first = {};
  FILE_ID_INFO second = {};
  const auto query = [](descriptor fd, FILE_ID_INFO* id) {
    return ::GetFileInformationByHandleEx(handle_of(fd), FileIdInfo, id, sizeof *id) != 0;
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
  const HANDLE handle = handle_of(fd);
  if (!usable(handle)) {
    return EBADF;
  }
  // Each line feed takes two bytes here, so the text goes out in pieces
  // that fit: one WriteFile for a round's lines.
  char text[8192];
  while (size > 0) {
    std::size_t used = 0;
    std::size_t taken = 0;
    while (taken < size && used + 2 <= sizeof text) {
      if (data[taken] == '\n') {
        text[used++] = '\r';
      }
      text[used++] = data[taken++];
    }
    if (const int error = write_handle(handle, text, used); error != 0) {
      return error;
    }
    data += taken;
    size -= taken;
  }
  return 0;
}

long read_some(descriptor fd, char* data, std::size_t size) {
  const unsigned chunk = size > INT_MAX ? static_cast<unsigned>(INT_MAX) : static_cast<unsigned>(size);
  const int got = ::_read(fd, data, chunk);
  return got < 0 ? -1L : static_cast<long>(got);
}

void keep_error_in_view(descriptor shown_on) {
  if (shown_on < 0) {
    return;
  }
  // A shell that started the program shares its console, so the count
  // is 1 only when the console came into being with the program.
  DWORD attached[2];
  if (::GetConsoleProcessList(attached, 2) != 1) {
    return;
  }
  DWORD mode = 0;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!usable(input) || ::GetConsoleMode(input, &mode) == 0) {
    return;
  }
  constexpr char press_enter[] = "Press Enter to close this window.\n";
  static_cast<void>(write_all(shown_on, press_enter, sizeof press_enter - 1));
  char line[256];
  for (;;) {
    const long got = read_some(standard_input, line, sizeof line);
    if (got <= 0 || std::memchr(line, '\n', static_cast<std::size_t>(got)) != nullptr) {
      return;
    }
  }
}

}  // namespace cyclothrow::platform
