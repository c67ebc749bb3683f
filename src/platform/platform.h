// SPDX-License-Identifier: MIT
// The operating system seam: descriptors, the output file, raw I/O and
// the few process settings the program needs, with one implementation per
// platform (platform_posix.cc, platform_windows.cc) chosen by the build.
// Descriptors are the C runtime's small integers, so standard input,
// output and error are 0, 1 and 2 everywhere.
//
// Every call that can fail returns 0, an errno value (> 0) that strerror
// can name, or a contention result below (< 0). A Windows error is mapped
// to the errno value of its reason, or EIO where none fits. Answers come
// back through out-parameters. Nothing here allocates or throws; only
// keep_in_view prints, and only the line that asks to press Enter.
#ifndef CYCLOTHROW_PLATFORM_PLATFORM_H_
#define CYCLOTHROW_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>

namespace cyclothrow::platform {

using descriptor = int;

inline constexpr descriptor no_descriptor = -1;
inline constexpr descriptor standard_input = 0;
inline constexpr descriptor standard_output = 1;
inline constexpr descriptor standard_error = 2;
// The lowest descriptor the output file may take: 0, 1 and 2 belong to
// standard input, output and error even when they were closed at start.
inline constexpr descriptor first_private_descriptor = 3;

// Contention: the file is someone else's for now. Another live run of the
// program holds its claim; another program holds a lock over the claim's
// byte (POSIX only: Windows cannot tell the two apart, and says the
// first); another program holds the file open without sharing it
// (Windows only).
inline constexpr int claimed_by_another_run = -1;
inline constexpr int locked_by_another_program = -2;
inline constexpr int in_use_by_another_program = -3;

// The output file: its descriptor; whether it is a regular file that
// open_output_file opened (a report with content that can be claimed,
// emptied, cut and asked whether it was deleted), which a device, a pipe
// or standard output in console mode is not; and whether its file system
// counts links (a file just opened by its name shows at least one where
// it does). Both are asked once, at the open.
struct output_file {
  descriptor fd = no_descriptor;
  bool regular_report = false;
  bool links_counted = false;
};

// An answer the system may be unable to give.
enum class answer { no, yes, cannot_tell };

// The byte a claim locks: far beyond any report, below the largest
// offset, and the same on every platform, so that wine maps a Windows
// run's lock onto the very byte a native run locks, and the two exclude
// each other.
inline constexpr std::int64_t claim_offset = INT64_MAX - 1;

// Sets the process up before it writes anything: on POSIX a write past
// the file size limit fails with EFBIG, and one to a pipe whose reader has
// gone with EPIPE, instead of a signal ending the process; the inherited
// SIGPIPE disposition is kept for end_by_broken_pipe. Installs no handler.
void prepare_process();

// Called when a write to standard output failed with EPIPE. On POSIX,
// when the program inherited SIGPIPE at its default and unblocked, ends
// the process by that signal, as a pipeline expects of a program whose
// reader has gone. Inherited at its default but blocked, the signal is
// raised and stays pending, and the function returns; inherited ignored,
// and always on Windows, it just returns.
void end_by_broken_pipe();

// Hands the program's arguments over as UTF-8: on POSIX as they came; on
// Windows from the wide command line, whatever the code page, with an
// unpaired surrogate as its own three bytes (WTF-8), which no character
// has, or as they came where that line cannot be had. Never fails.
void utf8_arguments(int* argc, char*** argv);

// Opens `name` for writing, creating it with `permissions` (less the umask;
// on Windows only the owner's write bit counts) if it is missing, without
// emptying it, on a descriptor above the standard three that children do
// not inherit. On Windows, another program's unshared open gives
// `in_use_by_another_program`. Fills `*out`, or keeps nothing open.
[[nodiscard]] int open_output_file(const char* name, unsigned permissions, output_file* out);

// Claims a regular output file for this process, so that another run can
// see it is being written: an exclusive lock on the byte at
// `claim_offset`, which the system lets go however the process ends.
// Returns 0 once claimed, or where no claim can be had (a file that is not
// regular, a file system that keeps no locks); a contention result when
// the byte is held; else the errno value. Changes nothing in the file.
inline constexpr int claim_attempts = 5;
[[nodiscard]] int claim_output_file(const output_file& file);

// The same claim on a regular file that the program plays into but did
// not open (standard output), held by the process however it ends and
// whoever else keeps the descriptor open. On POSIX it goes when the
// process closes any descriptor of that file, and conflicts with an
// open_output_file claim of the same process on it: claim a file once.
[[nodiscard]] int claim_stream(descriptor fd);

// Asks, keeping nothing and writing nothing, whether another process
// holds the claim of the file open on `fd`, whatever its access mode: 0
// when none does or none can be held there; a contention result when one
// does; else the errno value. Where the handle keeps no locks (wine's, for
// a Unix program's descriptor), asks through `name` when given. The
// caller does not ask of a file it claimed, whose claim may look another's.
[[nodiscard]] int claim_holder(const char* name, descriptor fd);

// Cuts a regular output file back to `length` bytes and moves its offset
// there, so that the next write continues at the new end; does nothing
// to a device or a pipe. Returns 0 or the errno value.
[[nodiscard]] int cut_output_file(const output_file& file, std::int64_t length);

// Sets `*deleted` to whether a regular output file has lost its last name
// (its link count is 0 where links are counted; on Windows, also a
// deletion pending) and returns 0. A device, a pipe, a file renamed or
// linked elsewhere, and any file where links are not counted, is never
// deleted. Returns the errno value when the file cannot be asked, with
// `*deleted` false.
[[nodiscard]] int was_deleted(const output_file& file, bool* deleted);

// Lets a descriptor go. Its result is not returned: the program closes
// only a report it has written nothing into, before it stops, where a
// failed close loses nothing.
void close_descriptor(descriptor fd);

// Sets `*same` to whether both descriptors are open on one regular file,
// however each was opened, and returns 0; a device, a pipe or a folder is
// never the same. Or returns the errno value of a descriptor that cannot
// be asked, with `*same` false.
[[nodiscard]] int same_file(descriptor a, descriptor b, bool* same);

// The same question for the file that `name` opens now (a link followed)
// and `fd`; creates nothing. A name behind which nothing can be reached
// (missing, a link loop, a folder closed on its way) is no file: false,
// result 0. Only a name that cannot be looked up in its own folder gives
// the errno value.
[[nodiscard]] int same_file(const char* name, descriptor fd, bool* same);

// Hands all `size` bytes at `data` to the system, through short and
// interrupted writes and a descriptor inherited non-blocking, and adds
// each byte taken to `*written` as it stands in the file (CR LF counts two
// on Windows). On a Windows console, text past ASCII is UTF-8 and shows as
// the characters it encodes. Returns 0, or the errno value of the first
// write that failed; one that takes nothing is ENOSPC on a file, else EIO.
[[nodiscard]] int write_all(descriptor fd, const char* data, std::size_t size, std::int64_t* written);

// Reads what is there, up to `size` bytes, waiting until something is,
// and stores the count in `*got` (0 at end of input); returns 0 or the
// errno value. On Windows through the C runtime's text mode: CR LF comes
// as a line feed, and Ctrl-Z ends the input.
[[nodiscard]] int read_some(descriptor fd, char* data, std::size_t size, std::size_t* got);

// What a standard stream is, as far as where the program's own lines may
// go depends on it. Windows cannot tell from a handle whether it was
// opened read-only, and says false.
struct stream_description {
  // A file on a disk, which may hold a report.
  bool regular_file = false;
  // A terminal (a console on Windows): a person reads what goes there.
  bool terminal = false;
  // Every write lands at the file's end, wherever the offset stands
  // (Windows cannot tell).
  answer appends = answer::no;
  // It was opened for reading alone: a write fails.
  bool read_only = false;
};

// Fills `*out` for `fd` and returns 0, or the errno value when the
// descriptor cannot be asked (EBADF when it is closed) or, for a regular
// file, how it was opened cannot be; leaves `*out` as it was then.
[[nodiscard]] int describe_stream(descriptor fd, stream_description* out);

// Sets `*same` to whether `a` and `b` share one open description (one
// offset: `2>&1`), and returns 0, or the errno value. Only for regular
// files. Windows cannot tell, and says false. Leaves both as they were.
[[nodiscard]] int same_description(descriptor a, descriptor b, bool* same);

// Stores the size of the file open on `fd`, and returns 0 or the errno
// value.
[[nodiscard]] int size_of(descriptor fd, std::int64_t* size);

// Sets `*gone` to whether the terminal or pipe on `fd` shows its other side
// gone (POLLHUP), without waiting, and returns 0 or the errno value.
// Windows cannot tell, and says false.
[[nodiscard]] int hung_up(descriptor fd, bool* gone);

// Stores where the next write through `fd` would land when it does not
// append, and returns 0; or the errno value (ESPIPE for a pipe).
[[nodiscard]] int offset_of(descriptor fd, std::int64_t* offset);

// Called after text the user must read (the stop line, the help, the
// version) went to `shown_on` (or nowhere: no_descriptor), before the
// program exits. On Windows, when that is a console window of the
// program's own that it would close, asks there to press Enter and waits
// for a line end or the end of input; otherwise, and on POSIX, returns.
void keep_in_view(descriptor shown_on);

}  // namespace cyclothrow::platform

#endif  // CYCLOTHROW_PLATFORM_PLATFORM_H_
