// SPDX-License-Identifier: MIT
// The operating system seam: descriptors, the output file, raw I/O and
// the few process settings the program needs.
//
// Everything the program needs from the system besides the C runtime's
// generator goes through these few calls, with one implementation per
// platform (platform_posix.cc, platform_windows.cc) chosen by the build.
// Descriptors are the C runtime's small integers on every platform, so
// standard input, output and error are 0, 1 and 2 everywhere.
//
// Reads and writes wait, without spinning, on a descriptor that was handed
// down in non-blocking mode, and go on after an interrupted call.
// Errors are returned as errno values (0 means success) so that callers
// can report them with strerror; on Windows the system's own error is
// mapped to the errno value that names its true reason. Nothing here
// allocates or throws; only keep_error_in_view prints.
#ifndef CYCLOTHROW_PLATFORM_PLATFORM_H_
#define CYCLOTHROW_PLATFORM_PLATFORM_H_

#include <cstddef>

namespace cyclothrow::platform {

using descriptor = int;

inline constexpr descriptor standard_input = 0;
inline constexpr descriptor standard_output = 1;
inline constexpr descriptor standard_error = 2;
// The lowest descriptor the output file may take: 0, 1 and 2 belong to
// standard input, output and error even when they were closed at start.
inline constexpr descriptor first_private_descriptor = 3;

// Returned by claim_output_file when another live process holds the
// claim. Not an errno value: it has no strerror text of its own.
inline constexpr int file_in_use = -1;

// Sets the process up before it writes anything. On POSIX a file size
// limit then makes a write fail with EFBIG, like a full disk, instead of
// ending the process with SIGXFSZ; and a write to a pipe whose reader is
// gone fails with EPIPE instead of ending the process with SIGPIPE,
// whatever the disposition the program inherited, which is remembered
// for end_by_broken_pipe. Installs no signal handler.
void prepare_process();

// Called when a write to standard output failed with EPIPE. On POSIX,
// when the program inherited SIGPIPE at its default and unblocked, ends
// the process by that signal, as a pipeline expects of a program whose
// reader has gone; otherwise, and always on Windows, returns.
void end_by_broken_pipe();

// Opens `name` for writing, creating it if it is missing, in the
// platform's text mode (on Windows each line feed becomes CR LF), without
// emptying it. `permissions` are requested only when the file is created;
// on POSIX the umask applies to them, on Windows a file the owner may
// write is never created read-only. The descriptor is never one of the
// three standard ones, even when those were closed at start (when no
// descriptor is free above them, the reason is EMFILE), and is not
// inherited by child processes. On success stores the descriptor in
// `*out` and returns 0; on failure returns the errno value, leaves `*out`
// untouched and keeps nothing open.
int open_output_file(const char* name, unsigned permissions, descriptor* out);

// Claims the regular file open on `fd` for this process, so that a second
// process of the program can see that it is being written: an exclusive
// lock on one byte far beyond any data, released by the system however
// the process ends. Returns 0 once claimed, and also when the file is not
// a regular file or its file system keeps no locks (then it stays
// unclaimed); `file_in_use` when another process holds the claim; else
// the errno value. Changes nothing in the file.
int claim_output_file(descriptor fd);

// Empties the file open on `fd` when it is a regular file; a device or a
// pipe has nothing to empty. Returns 0 or the errno value.
int empty_output_file(descriptor fd);

void close_descriptor(descriptor fd);

// True when both descriptors are open on the same file, however each was
// opened; false when they are not, or when either cannot be asked.
bool same_file(descriptor a, descriptor b);

// Hands all `size` bytes at `data` to the system, retrying after a short
// write. Returns 0 once every byte has been accepted, or the errno value
// of the first write that failed, in which case an unknown prefix of the
// bytes may have been written. A write that takes nothing is a failure,
// reported as a full device (ENOSPC). On Windows each line feed goes out
// as CR LF, as text mode writes it.
int write_all(descriptor fd, const char* data, std::size_t size);

// Reads what is there, up to `size` bytes, waiting until something is.
// Returns the number of bytes stored at `data`, 0 at end of input, or -1
// when the read fails.
long read_some(descriptor fd, char* data, std::size_t size);

// Called after the line that tells why the program must stop, before it
// exits; `shown_on` is the descriptor the line went to, or -1 when it was
// left out. A window that was opened for the program alone closes when it
// exits, and would take the line with it: so on Windows, when the line
// was shown, the program is the only process on its console and standard
// input is that console, it asks on `shown_on` to press Enter and waits
// for a line end or the end of input. Started from a shell or with input
// redirected, and on POSIX always, it returns at once.
void keep_error_in_view(descriptor shown_on);

}  // namespace cyclothrow::platform

#endif  // CYCLOTHROW_PLATFORM_PLATFORM_H_
