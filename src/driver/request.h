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

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_REQUEST_H_
