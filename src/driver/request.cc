// SPDX-License-Identifier: MIT
#include "driver/request.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "platform/platform.h"

namespace cyclothrow {
namespace {

// The version and the copyright line come from the build, which reads
// them where they are kept: the project's version and LICENSE.
constexpr std::string_view version_text =
    "cyclothrow " CYCLOTHROW_VERSION "\n" CYCLOTHROW_COPYRIGHT_LINE "\nLicensed under the MIT License.\n";

// In turn: the platform's own help switch and its separator, or nothing;
// where the answer comes from; the question, without its closing space;
// the report's name; how an error is told; what a status is called,
// twice; where the manual is. Each platform's words stand where a line may
// end, so that the lines fit 80 columns in every platform's words.
constexpr char help_format[] =
    "Usage: cyclothrow [--help | -h | %s%s--version]\n"
    "\n"
    "Plays rock, paper and scissors between two random players, round after\n"
    "round, without end. It first asks one question, %s:\n"
    "\n"
    "  %.*s\n"
    "\n"
    "  F          writes every round into %s in the current\n"
    "             folder, which it empties first, and shows a dot here for\n"
    "             every thousand rounds; the file grows by tens of megabytes\n"
    "             a second until the program is stopped\n"
    "  other      shows every round here, on standard output\n"
    "\n"
    "Stop it with Ctrl+C or by closing its window. It stops by itself only\n"
    "when it cannot go on: it %s, and its\n"
    "%s is 1. An argument it does not know is refused before the question,\n"
    "with %s 2.\n"
    "\n"
    "  --help, -h  shows this text and exits\n"
    "  --version   shows the version and exits\n"
    "\n"
    "More: %s\n";

constexpr char end_of_options[] = "--";

bool asks_for_help(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
         (platform::help_switch != nullptr && std::strcmp(argument, platform::help_switch) == 0);
}

// Formats into `into`, cut to its size, and returns what was made.
template <std::size_t size, typename... arguments>
std::string_view format(char (&into)[size], const char* pattern, arguments... values) {
  const int length = std::snprintf(into, size, pattern, values...);
  return {into, length > 0 ? std::min(static_cast<std::size_t>(length), size - 1) : 0};
}

}  // namespace

command_line read_command_line(int argc, const char* const* argv) {
  command_line line;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* const argument = argv[i];
    if (!options_ended && asks_for_help(argument)) {
      return {request::help, nullptr, false};
    }
    if (!options_ended && std::strcmp(argument, "--version") == 0) {
      return {request::version, nullptr, false};
    }
    if (!options_ended && std::strcmp(argument, end_of_options) == 0) {
      options_ended = true;
    } else if (line.argument == nullptr) {
      line = {request::usage_error, argument, !options_ended && argument[0] == '-' && argument[1] != '\0'};
    }
  }
  return line;
}

std::string_view request_text(request asked) {
  if (asked != request::help) {
    return version_text;
  }
  // Where the platform has a help switch of its own, the usage names it
  // between the other two.
  const char* const other = platform::help_switch;
  static char help[sizeof help_format + 256];
  const platform::help_words& words = platform::help_wording;
  const int question = static_cast<int>(prompt.size() - 1);
  return format(help, help_format, other != nullptr ? other : "", other != nullptr ? " | " : "", words.answer_from,
                question, prompt.data(), output_file_name, words.error_told, words.status, words.status,
                platform::manual_reference);
}

std::string_view usage_error_text(const command_line& line) {
  const char* const argument = line.argument != nullptr ? line.argument : "";
  // A name past a few hundred bytes is cut, so that the second line
  // always fits.
  static char text[512];
  return format(text, "cyclothrow: %s '%.400s'\nTry 'cyclothrow --help' for more information.\n",
                line.option ? "unrecognized option" : "unexpected argument", argument);
}

}  // namespace cyclothrow
