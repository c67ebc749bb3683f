// SPDX-License-Identifier: MIT
// Windows side of the platform seam: the C runtime's descriptors over the
// system's handles, opened with CreateFile and written with WriteFile.
//
// The runtime's own text-mode _write maps a failed or short WriteFile to
// whatever error an earlier call left behind, and its _open and _chsize_s
// fold the system's reasons into a few errno values, so the file is opened,
// cut and written through the system's own calls, each line feed turned
// into CR LF here, and the system's own error is mapped to the errno value
// that names it (EIO where none does). Standard input alone is read
// through the runtime's _read, whose text mode a console program's input
// expects: CR LF comes as a line feed, and Ctrl-Z ends the input.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace cyclothrow::platform {
namespace {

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
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// A write that took nothing: only a file on a disk can be full.
[[gnu::cold, gnu::noinline]] int reason_nothing_was_taken(HANDLE handle) {
  return ::GetFileType(handle) == FILE_TYPE_DISK ? ENOSPC : EIO;
}

// Hands bytes that are already in their final form to the handle; its
// one caller passes at most a translated piece, far below a DWORD's range.
[[gnu::noinline]] int write_handle(HANDLE handle, const char* data, std::size_t size, std::int64_t* written) {
  while (size > 0) {
    DWORD took = 0;
    if (::WriteFile(handle, data, static_cast<DWORD>(size), &took, nullptr) == 0) {
      return errno_of(::GetLastError());
    }
    if (took == 0) {
      return reason_nothing_was_taken(handle);
    }
    *written += took;
    data += took;
    size -= took;
  }
  return 0;
}

// Text past ASCII that goes to a console: UTF-8, which the console shows
// only when it is handed over as UTF-16, line feeds as CR LF. Returns
// 0, or the reason; counts every byte of `data` as taken.
[[gnu::cold, gnu::noinline]] int write_console(HANDLE handle, const char* data, std::size_t size,
                                               std::int64_t* written) {
  constexpr std::size_t piece = 2048;
  wchar_t text[2 * piece + 2];
  std::size_t at = 0;
  while (at < size) {
    // A piece ends after a whole character: before a byte that starts one.
    std::size_t end = at + piece < size ? at + piece : size;
    while (end < size && (static_cast<unsigned char>(data[end]) & 0xC0) == 0x80) {
      --end;
    }
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, data + at, static_cast<int>(end - at), text, 2 * piece);
    if (units <= 0) {
      return errno_of(::GetLastError());
    }
    wchar_t shown[4 * piece + 4];
    DWORD used = 0;
    for (int i = 0; i < units; ++i) {
      if (text[i] == L'\n') {
        shown[used++] = L'\r';
      }
      shown[used++] = text[i];
    }
    for (DWORD done = 0; done < used;) {
      DWORD took = 0;
      if (::WriteConsoleW(handle, shown + done, used - done, &took, nullptr) == 0) {
        return errno_of(::GetLastError());
      }
      if (took == 0) {
        return EIO;
      }
      done += took;
    }
    *written += static_cast<std::int64_t>(end - at);
    at = end;
  }
  return 0;
}

bool past_ascii(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if ((static_cast<unsigned char>(data[i]) & 0x80) != 0) {
      return true;
    }
  }
  return false;
}

// What identifies a file: its volume and its number on the volume.
bool identify(HANDLE handle, FILE_ID_INFO* out) {
  // FileIdInfo, not GetFileInformationByHandle: it also answers for a
  // standard handle that the parent opened for writing alone.
  return ::GetFileInformationByHandleEx(handle, FileIdInfo, out, sizeof *out) != 0;
}

bool change_time(HANDLE handle, LONGLONG* out) {
  FILE_BASIC_INFO times = {};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times) == 0) {
    return false;
  }
  *out = times.ChangeTime.QuadPart;
  return true;
}

// Wine gives a volume serial number of 0 for a handle that came from
// outside the Windows world, such as a shell's redirection, and for any
// handle on some file systems (tmpfs): a file of the same number on
// another file system is then told apart by its change time, which every
// handle of one file shows alike and no program can set. A live writer
// moves it between two readings, so it is read three times, a, b, a: only
// two equal readings of a around a different one of b show two files
// for certain. Anything else is taken for one file, as a write into a
// live report is the worse mistake.
int same_by_change_time(HANDLE a, HANDLE b, bool* same) {
  LONGLONG first = 0;
  LONGLONG second = 0;
  LONGLONG again = 0;
  if (!change_time(a, &first) || !change_time(b, &second) || !change_time(a, &again)) {
    return errno_of(::GetLastError());
  }
  *same = !(first == again && first != second);
  return 0;
}

int same_handles(HANDLE a, HANDLE b, bool* same) {
  if (::GetFileType(a) != FILE_TYPE_DISK || ::GetFileType(b) != FILE_TYPE_DISK) {
    return 0;
  }
  FILE_ID_INFO first = {};
  FILE_ID_INFO second = {};
  if (!identify(a, &first) || !identify(b, &second)) {
    return errno_of(::GetLastError());
  }
  FILE_BASIC_INFO kind = {};
  if (::GetFileInformationByHandleEx(a, FileBasicInfo, &kind, sizeof kind) == 0) {
    return errno_of(::GetLastError());
  }
  if ((kind.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      std::memcmp(&first.FileId, &second.FileId, sizeof first.FileId) != 0) {
    return 0;
  }
  if (first.VolumeSerialNumber != 0 && second.VolumeSerialNumber != 0) {
    *same = first.VolumeSerialNumber == second.VolumeSerialNumber;
    return 0;
  }
  return same_by_change_time(a, b, same);
}

// Whether the folder shows `name` as a link (a reparse point) that could
// not be opened: a loop, or one that leads where the program may not go.
bool leads_nowhere(const char* name) {
  WIN32_FIND_DATAA entry = {};
  const HANDLE found = ::FindFirstFileA(name, &entry);
  if (found == INVALID_HANDLE_VALUE) {
    return false;
  }
  ::FindClose(found);
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int set_length(HANDLE handle, std::int64_t length) {
  LARGE_INTEGER at = {};
  at.QuadPart = length;
  if (::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) == 0 || ::SetEndOfFile(handle) == 0) {
    return errno_of(::GetLastError());
  }
  return 0;
}

}  // namespace

void utf8_arguments(int* argc, char*** argv) {
  int count = 0;
  wchar_t** const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    return;
  }
  // A command line holds at most 32767 UTF-16 units: each takes at most
  // three bytes, and each argument one more for its end.
  constexpr std::size_t most_units = 32768;
  static char text[4 * most_units];
  static char* arguments[most_units + 1];
  std::size_t used = 0;
  int kept = 0;
  for (int i = 0; i < count && static_cast<std::size_t>(kept) < most_units; ++i) {
    arguments[kept++] = text + used;
    for (const wchar_t* unit = wide[i]; *unit != 0 && used + 5 < sizeof text; ++unit) {
      std::uint32_t code = static_cast<std::uint16_t>(*unit);
      if (code >= 0xD800 && code <= 0xDBFF && unit[1] >= 0xDC00 && unit[1] <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint16_t>(unit[1]) - 0xDC00);
        ++unit;
      }
      // UTF-8, and an unpaired surrogate as if it were a character.
      if (code < 0x80) {
        text[used++] = static_cast<char>(code);
      } else if (code < 0x800) {
        text[used++] = static_cast<char>(0xC0 | (code >> 6));
        text[used++] = static_cast<char>(0x80 | (code & 0x3F));
      } else if (code < 0x10000) {
        text[used++] = static_cast<char>(0xE0 | (code >> 12));
        text[used++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text[used++] = static_cast<char>(0x80 | (code & 0x3F));
      } else {
        text[used++] = static_cast<char>(0xF0 | (code >> 18));
        text[used++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text[used++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text[used++] = static_cast<char>(0x80 | (code & 0x3F));
      }
    }
    text[used++] = '\0';
  }
  static_cast<void>(::LocalFree(wide));
  arguments[kept] = nullptr;
  *argc = kept;
  *argv = arguments;
}

void prepare_process() {}

void end_by_broken_pipe() {}

int open_output_file(const char* name, unsigned permissions, output_file* out) {
  // Windows keeps only a read-only attribute: the file is writable when
  // the owner may write it.
  const DWORD attributes = (permissions & 0200U) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // Shared for reading and writing, as the runtime's _open shares it, and
  // opened without truncation: until the file is known to be this run's,
  // an old report keeps its content. The handle is not inherited.
  SECURITY_ATTRIBUTES own = {sizeof own, nullptr, FALSE};
  const HANDLE handle =
      ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &own, OPEN_ALWAYS, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return code == ERROR_SHARING_VIOLATION ? in_use_by_another_program : errno_of(code);
  }
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY);
  if (fd < 0) {
    ::CloseHandle(handle);
    return EMFILE;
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
  out->fd = fd;
  out->regular_report = ::GetFileType(handle_of(fd)) == FILE_TYPE_DISK;
  // A file just opened by its name has a link wherever links are counted.
  FILE_STANDARD_INFO standard = {};
  out->links_counted =
      out->regular_report &&
      ::GetFileInformationByHandleEx(handle_of(fd), FileStandardInfo, &standard, sizeof standard) != 0 &&
      standard.NumberOfLinks > 0;
  return 0;
}

namespace {

// How long a claim refused by another run waits before it tries again:
// long enough for a run that only asks to have let go.
constexpr DWORD claim_retry_pause_ms = 10;

OVERLAPPED claim_position() {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(claim_offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(claim_offset >> 32);
  return at;
}

// Takes the claim's lock on `handle` without waiting: 0 once taken, else
// the system's reason.
DWORD take_claim_lock(HANDLE handle) {
  OVERLAPPED at = claim_position();
  return ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0
             ? 0
             : ::GetLastError();
}

void let_claim_lock_go(HANDLE handle) {
  OVERLAPPED at = claim_position();
  static_cast<void>(::UnlockFileEx(handle, 0, 1, 0, &at));
}

// A file system that keeps no locks, or a handle that does not (wine's
// for a descriptor a Unix program handed it).
bool keeps_no_locks(DWORD code) { return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION; }

// What a refused or taken lock means for the claim. Windows cannot say
// whose lock it is: the claim's byte is a run's. Where no lock can be
// kept, the claim cannot be had: that is no refusal.
int claim_result(DWORD code) {
  if (code == ERROR_LOCK_VIOLATION) {
    return claimed_by_another_run;
  }
  return code == 0 || keeps_no_locks(code) ? 0 : errno_of(code);
}

// Asks whether the claim's lock could be taken on `handle`, and lets it
// go at once when it was; the system's reason otherwise.
DWORD ask_claim_lock(HANDLE handle) {
  const DWORD code = take_claim_lock(handle);
  if (code == 0) {
    let_claim_lock_go(handle);
  }
  return code;
}

}  // namespace

namespace {

int claim_handle(HANDLE handle) {
  for (int attempt = 1;; ++attempt) {
    const DWORD code = take_claim_lock(handle);
    if (code != ERROR_LOCK_VIOLATION || attempt == claim_attempts) {
      return claim_result(code);
    }
    ::Sleep(claim_retry_pause_ms);
  }
}

}  // namespace

int claim_output_file(const output_file& file) { return file.regular_report ? claim_handle(handle_of(file.fd)) : 0; }

// A lock belongs to its handle and the process, and goes with the process.
int claim_stream(descriptor fd) {
  const HANDLE handle = handle_of(fd);
  return usable(handle) && ::GetFileType(handle) == FILE_TYPE_DISK ? claim_handle(handle) : 0;
}

int claim_holder(const char* name, descriptor fd) {
  const HANDLE handle = handle_of(fd);
  if (!usable(handle) || ::GetFileType(handle) != FILE_TYPE_DISK) {
    return 0;
  }
  DWORD code = ask_claim_lock(handle);
  if (keeps_no_locks(code) && name != nullptr) {
    // Asked again through a handle of the program's own, by name.
    const HANDLE named = ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
      return errno_of(::GetLastError());
    }
    code = ask_claim_lock(named);
    ::CloseHandle(named);
  }
  return claim_result(code);
}

int cut_output_file(const output_file& file, std::int64_t length) {
  return file.regular_report ? set_length(handle_of(file.fd), length) : 0;
}

int was_deleted(const output_file& file, bool* deleted) {
  *deleted = false;
  if (!file.regular_report) {
    return 0;
  }
  // Windows itself refuses to delete the file while the program holds it,
  // as it does not share deletion; wine lets a Unix program delete it,
  // and then counts no link.
  FILE_STANDARD_INFO standard = {};
  if (::GetFileInformationByHandleEx(handle_of(file.fd), FileStandardInfo, &standard, sizeof standard) == 0) {
    return errno_of(::GetLastError());
  }
  *deleted = (file.links_counted && standard.NumberOfLinks == 0) || standard.DeletePending != 0;
  return 0;
}

void close_descriptor(descriptor fd) { static_cast<void>(::_close(fd)); }

int same_file(descriptor a, descriptor b, bool* same) {
  *same = false;
  const HANDLE first = handle_of(a);
  const HANDLE second = handle_of(b);
  return usable(first) && usable(second) ? same_handles(first, second, same) : EBADF;
}

int same_file(const char* name, descriptor fd, bool* same) {
  *same = false;
  if (::GetFileType(handle_of(fd)) != FILE_TYPE_DISK) {
    return 0;
  }
  // Asks to read the attributes alone, which no share mode and no
  // program that keeps the file to itself can refuse, and which the
  // questions below need; a folder opens too, and differs.
  const HANDLE named = ::CreateFileA(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    // A link loop cannot be resolved; a link the program may not follow
    // is refused past the folder's own entry.
    const DWORD code = ::GetLastError();
    const int error = errno_of(code);
    return error == ENOENT || code == ERROR_CANT_RESOLVE_FILENAME || leads_nowhere(name) ? 0 : error;
  }
  const int result = same_handles(named, handle_of(fd), same);
  ::CloseHandle(named);
  return result;
}

int describe_stream(descriptor fd, stream_description* out) {
  const HANDLE handle = handle_of(fd);
  if (!usable(handle)) {
    return EBADF;
  }
  DWORD mode = 0;
  out->regular_file = ::GetFileType(handle) == FILE_TYPE_DISK;
  out->terminal = ::GetConsoleMode(handle, &mode) != 0;
  out->appends = answer::cannot_tell;
  out->read_only = false;
  return 0;
}

int same_description(descriptor a, descriptor b, bool* same) {
  *same = false;
  return usable(handle_of(a)) && usable(handle_of(b)) ? 0 : EBADF;
}

int size_of(descriptor fd, std::int64_t* size) {
  const HANDLE handle = handle_of(fd);
  if (!usable(handle)) {
    return EBADF;
  }
  LARGE_INTEGER length = {};
  if (::GetFileSizeEx(handle, &length) == 0) {
    return errno_of(::GetLastError());
  }
  *size = length.QuadPart;
  return 0;
}

int hung_up(descriptor fd, bool* gone) {
  *gone = false;
  return usable(handle_of(fd)) ? 0 : EBADF;
}

int offset_of(descriptor fd, std::int64_t* offset) {
  const HANDLE handle = handle_of(fd);
  if (!usable(handle)) {
    return EBADF;
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    return ESPIPE;
  }
  LARGE_INTEGER at = {};
  if (::SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT) == 0) {
    return errno_of(::GetLastError());
  }
  *offset = at.QuadPart;
  return 0;
}

int write_all(descriptor fd, const char* data, std::size_t size, std::int64_t* written) {
  const HANDLE handle = handle_of(fd);
  if (!usable(handle)) {
    return EBADF;
  }
  DWORD mode = 0;
  if (past_ascii(data, size) && ::GetConsoleMode(handle, &mode) != 0) {
    return write_console(handle, data, size, written);
  }
  // The text goes out in pieces of at most half the buffer, so that every
  // piece fits even when it is all line feeds: a round's lines, which are
  // far shorter, still go out in one WriteFile.
  constexpr std::size_t piece = 4096;
  char text[2 * piece];
  while (size > 0) {
    const std::size_t taken = size < piece ? size : piece;
    std::size_t used = 0;
    for (std::size_t i = 0; i < taken; ++i) {
      if (data[i] == '\n') {
        text[used++] = '\r';
      }
      text[used++] = data[i];
    }
    if (const int error = write_handle(handle, text, used, written); error != 0) {
      return error;
    }
    data += taken;
    size -= taken;
  }
  return 0;
}

int read_some(descriptor fd, char* data, std::size_t size, std::size_t* got) {
  const unsigned chunk = size > INT_MAX ? static_cast<unsigned>(INT_MAX) : static_cast<unsigned>(size);
  const int took = ::_read(fd, data, chunk);
  if (took < 0) {
    return errno;
  }
  *got = static_cast<std::size_t>(took);
  return 0;
}

void keep_in_view(descriptor shown_on) {
  if (shown_on == no_descriptor) {
    return;
  }
  // Only a line shown on a console would close with the window; one that
  // went into a file or a pipe stays where it is.
  DWORD mode = 0;
  if (::GetConsoleMode(handle_of(shown_on), &mode) == 0) {
    return;
  }
  // A shell that started the program shares its console, so the count
  // is 1 only when the console came into being with the program.
  DWORD attached[2];
  if (::GetConsoleProcessList(attached, 2) != 1) {
    return;
  }
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!usable(input) || ::GetConsoleMode(input, &mode) == 0) {
    return;
  }
  // A line apart from the text above it.
  constexpr char press_enter[] = "\nPress Enter to close this window.\n";
  std::int64_t shown = 0;
  static_cast<void>(write_all(shown_on, press_enter, sizeof press_enter - 1, &shown));
  char line[256];
  for (;;) {
    std::size_t got = 0;
    if (read_some(standard_input, line, sizeof line, &got) != 0 || got == 0 ||
        std::memchr(line, '\n', got) != nullptr) {
      return;
    }
  }
}

}  // namespace cyclothrow::platform
