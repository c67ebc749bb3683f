// SPDX-License-Identifier: MIT
// What the command line asks of the program: to play, to show its help or
// its version, or nothing it understands; and the texts that answer.
//
// The first "--help" or "-h" (on Windows also "/?") or "--version" among
// the options decides, whatever else stands beside it. Otherwise the
// program plays only when no argument is given, or a lone "--", the end
// of the options: any other argument, "" and "-" included, and anything
// after "--", is a usage error, which names the first such argument.
// Options are matched whole. The texts name this build's version and this
// platform's manual. Nothing here writes.
#ifndef CYCLOTHROW_DRIVER_REQUEST_H_
#define CYCLOTHROW_DRIVER_REQUEST_H_

#include <cstddef>
#include <string_view>

namespace cyclothrow {

enum class request { play, help, version, usage_error };

struct command_line {
  request asked = request::play;
  // The first argument not understood, for a usage error, else nullptr;
  // and whether it stands where an option may (a dash begins it, it is no
  // lone "-", and no "--" came before it).
  const char* argument = nullptr;
  bool option = false;
};

command_line read_command_line(int argc, const char* const* argv);

// The text that answers `asked` (help or version), each line ended; it
// stays valid until the next call.
std::string_view request_text(request asked);

// The lines that tell a usage error: what was not understood, and where
// to read more, each ended; valid until the next call.
std::string_view usage_error_text(const command_line& line);

// Copies `text` into `into`, at most `size` bytes, breaking each line at
// spaces so that none is wider than `width` (a word wider than that stands
// alone); a line that begins with a label (an indent, a word, spaces) goes
// on at its text's column. Returns what was made.
std::string_view wrap_lines(std::string_view text, std::size_t width, char* into, std::size_t size);

// How a usage error shows an argument, on one line with nothing a terminal
// would act on, in a form a POSIX shell reads back as the same bytes:
// text that shows as it is in plain quotes, a backslash included; each
// control, quote, byte that is no UTF-8 and character that reorders,
// separates or hides text as an escape in $'...' (\n \r \t \' \xhh). A
// form that would pass shown_argument_limit bytes is cut after a whole
// character and marked by "..." after its closing quote, where no whole
// form ends. Returns the form, in `into`.
inline constexpr std::size_t shown_argument_limit = 400;
inline constexpr std::size_t shown_argument_size = shown_argument_limit + 3;
std::string_view show_argument(const char* argument, char (&into)[shown_argument_size]);

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_REQUEST_H_
