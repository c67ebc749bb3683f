// SPDX-License-Identifier: MIT
#include "driver/request.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace cyclothrow {
namespace {

// The version and the copyright line come from the build, which reads
// them where they are kept: the project's version and LICENSE.
constexpr std::string_view version_text =
    "cyclothrow " CYCLOTHROW_VERSION "\n" CYCLOTHROW_COPYRIGHT_LINE "\nLicensed under the MIT License.\n";

// %s%s: the platform's own help switch and its separator, or nothing;
// %s: where the manual is.
constexpr char help_format[] =
    "Usage: cyclothrow [--help | %s%s--version]\n"
    "\n"
    "Plays rock, paper and scissors between two random players, round after\n"
    "round, without end. It first asks one question, answered on standard\n"
    "input:\n"
    "\n"
    "  Output to console or file? (C or F):\n"
    "\n"
    "  F          writes every round into Cyclothrowoutput.out in the current\n"
    "             folder, which it empties first, and shows a dot here for\n"
    "             every thousand rounds\n"
    "  other      shows every round here, on standard output\n"
    "\n"
    "Stop it with Ctrl+C or by closing its window. It stops by itself only\n"
    "when it cannot go on: it says why on standard error and exits with\n"
    "status 1.\n"
    "\n"
    "  --help     shows this text and exits\n"
    "  --version  shows the version and exits\n"
    "\n"
    "More: %s\n";

bool asks_for_help(const char* argument) {
  return std::strcmp(argument, "--help") == 0 ||
         (platform::help_switch != nullptr && std::strcmp(argument, platform::help_switch) == 0);
}

}  // namespace

request read_request(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (asks_for_help(argv[i])) {
      return request::help;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      return request::version;
    }
  }
  return request::play;
}

std::string_view request_text(request asked) {
  if (asked != request::help) {
    return version_text;
  }
  // Where the platform has a help switch of its own, the usage names it
  // between the other two.
  const char* const other = platform::help_switch;
  static char help[sizeof help_format + 128];
  const int length = std::snprintf(help, sizeof help, help_format, other != nullptr ? other : "",
                                   other != nullptr ? " | " : "", platform::manual_reference);
  return {help, length > 0 ? std::min(static_cast<std::size_t>(length), sizeof help - 1) : 0};
}

}  // namespace cyclothrow
