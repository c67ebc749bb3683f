// SPDX-License-Identifier: MIT
// The operating system seam: descriptors, file creation and raw I/O.
//
// Everything the program needs from the system besides the C runtime's
// generator goes through these few calls, with one implementation per
// platform (platform_posix.cc, platform_windows.cc) chosen by the build.
// Descriptors are the C runtime's small integers on every platform, so
// standard input and output are 0 and 1 everywhere.
//
// Reads and writes wait, without spinning, on a descriptor that was handed
// down in non-blocking mode, and go on after an interrupted call.
// Errors are returned as errno values (0 means success) so that callers
// can report them with strerror; nothing here prints, allocates or throws.
#ifndef CYCLOTHROW_PLATFORM_PLATFORM_H_
#define CYCLOTHROW_PLATFORM_PLATFORM_H_

#include <cstddef>

namespace cyclothrow::platform {

using descriptor = int;

inline constexpr descriptor standard_input = 0;
inline constexpr descriptor standard_output = 1;
// The lowest descriptor the output file may take: 0, 1 and 2 belong to
// standard input, output and error even when they were closed at start.
inline constexpr descriptor first_private_descriptor = 3;

// Sets the process up before it writes anything. On POSIX a file size
// limit then makes a write fail with EFBIG, like a full disk, instead of
// ending the process with SIGXFSZ. Installs no signal handler.
void prepare_process();

// Creates `name` for writing, or empties it if it is an existing regular
// file, in the platform's text mode (on Windows each line feed becomes
// CR LF). `permissions` are requested only when the file is created; on
// POSIX the umask applies to them. The descriptor is never one of the
// three standard ones, even when those were closed at start, and is not
// inherited by child processes. An existing file is emptied only once the
// descriptor is settled, so a failure leaves its content as it was (when
// no descriptor is free above the standard ones, the reason is EMFILE).
// On success stores the descriptor in `*out` and returns 0; on failure
// returns the errno value and leaves `*out` untouched.
int create_output_file(const char* name, unsigned permissions, descriptor* out);

// True when both descriptors are open on the same file, however each was
// opened; false when they are not, or when either cannot be asked.
bool same_file(descriptor a, descriptor b);

// Hands all `size` bytes at `data` to the system, retrying after a short
// write. Returns 0 once every byte has been accepted, or the errno value
// of the first write that failed, in which case an unknown prefix of the
// bytes may have been written.
int write_all(descriptor fd, const char* data, std::size_t size);

// Reads what is there, up to `size` bytes, waiting until something is.
// Returns the number of bytes stored at `data`, 0 at end of input, or -1
// when the read fails.
long read_some(descriptor fd, char* data, std::size_t size);

// Called after the line that tells why the program must stop, before it
// exits. A window that was opened for the program alone closes when it
// exits, and would take the line with it: so on Windows, when the program
// is the only process on its console and standard input is that console,
// it asks on standard error to press Enter and waits for a line end or
// the end of input. Started from a shell or with input redirected, and
// on POSIX always, it returns at once.
void keep_error_in_view();

}  // namespace cyclothrow::platform

#endif  // CYCLOTHROW_PLATFORM_PLATFORM_H_
