// SPDX-License-Identifier: MIT
#include "driver/request.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "driver/format.h"
#include "driver/names.h"
#include "driver/words.h"

namespace cyclothrow {
namespace {

// The program's name, its version and the copyright line; the last two
// come from the build, which reads them where they are kept: the
// project's version and LICENSE. They are values, not part of the
// pattern, so that no character of theirs is read as a directive.
constexpr char version_format[] = "%s %s\n%s\nLicensed under the MIT License.\n";

// In turn: the program's name; the platform's own help switch and its
// separator, or nothing; where the answer comes from; the question,
// without its closing space; the report's name; the rounds per mark; where
// console mode shows the rounds; how an error is told; what a status is
// called, twice; the platform's help switch and its separator again, or
// nothing; where the manual is. Each paragraph stands on one line, with
// the platform's words in it, and is wrapped to help_width afterwards: a
// line that begins with a label keeps its text's column on the lines that
// follow.
constexpr char help_format[] =
    "Usage: %s [--help | -h | %s%s--version]\n"
    "\n"
    "Plays rock, paper and scissors between two random players, round after round, without end. It first asks "
    "one question, %s:\n"
    "\n"
    "  %.*s\n"
    "\n"
    "  F          writes every round into %s in the current folder, which it empties first, and shows a dot "
    "here for every %lld rounds; the file grows by tens of megabytes a second until the program is stopped\n"
    "  other      shows every round %s\n"
    "\n"
    "Stop it with Ctrl+C or by closing its window. It stops by itself only when it cannot go on: it %s, and its "
    "%s is 1. An argument it does not know is refused before the question, with %s 2.\n"
    "\n"
    "  %s%s--help, -h  shows this text and exits\n"
    "  --version   shows the version and exits\n"
    "\n"
    "More: %s\n";
// The widest a line of the help may be, line end aside: it fits an
// 80-column terminal or console window.
constexpr std::size_t help_width = 78;

constexpr char end_of_options[] = "--";

bool asks_for_help(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
         (help_switch != nullptr && std::strcmp(argument, help_switch) == 0);
}

// The column where the text of a labelled line starts (an indent, a
// label, spaces, then the text): 0 for a line of plain text.
std::size_t hanging_indent(std::string_view line) {
  const std::size_t label = line.find_first_not_of(' ');
  if (label == 0 || label == std::string_view::npos) {
    return 0;
  }
  const std::size_t gap = line.find(' ', label);
  const std::size_t text = gap == std::string_view::npos ? gap : line.find_first_not_of(' ', gap);
  return text == std::string_view::npos ? 0 : text;
}

}  // namespace

std::string_view wrap_lines(std::string_view text, std::size_t width, char* into, std::size_t size) {
  std::size_t used = 0;
  const auto put = [&](std::string_view piece) {
    const std::size_t room = std::min(piece.size(), size - used);
    std::memcpy(into + used, piece.data(), room);
    used += room;
  };
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t indent = hanging_indent(line);
    // Spaces put before what is left of the line: none on its first.
    std::size_t lead = 0;
    while (lead + line.size() > width) {
      // The last space that fits, but never one before a label's text.
      std::size_t cut = line.rfind(' ', width - lead);
      if (cut == std::string_view::npos || (lead == 0 && cut < indent)) {
        cut = line.find(' ', std::max(width - lead, lead == 0 ? indent : 0));
        if (cut == std::string_view::npos) {
          break;
        }
      }
      put(line.substr(0, cut));
      put("\n");
      line.remove_prefix(cut + 1);
      for (lead = 0; lead < indent; ++lead) {
        put(" ");
      }
    }
    put(line);
    put("\n");
  }
  return {into, used};
}

namespace {

constexpr char cut_mark[] = "...";

// The length of the UTF-8 character that starts `text`, 1 to 4, or 0
// when it is not one: a stray or missing continuation byte, an overlong
// form, a surrogate, or a value past U+10FFFF.
std::size_t utf8_length(const unsigned char* text) {
  const unsigned char lead = text[0];
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // The first continuation byte carries the range; a NUL ends the text.
  if (text[1] < low || text[1] > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) {
      return 0;
    }
  }
  return length;
}

// The code point of a whole UTF-8 character of `length` bytes.
std::uint32_t code_point(const unsigned char* text, std::size_t length) {
  static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::uint32_t code = text[0] & lead_bits[length];
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (text[i] & 0x3FU);
  }
  return code;
}

// The characters that reorder, separate or hide text on a terminal:
// Unicode 15.1's general categories Cf, Zl and Zp, and the C1 controls,
// which a terminal acts on.
struct code_range {
  std::uint32_t first;
  std::uint32_t last;
};
constexpr code_range not_shown_as_they_are[] = {
    {0x80, 0x9F},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}};

bool shown_as_it_is(std::uint32_t code) {
  return std::none_of(std::begin(not_shown_as_they_are), std::end(not_shown_as_they_are),
                      [code](const code_range& range) { return code >= range.first && code <= range.last; });
}

// The escape that stands for `byte`, or nullptr where it has none of its
// own.
const char* named_escape(unsigned char byte) {
  switch (byte) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\'':
      return "\\'";
    default:
      return nullptr;
  }
}

// One piece of an argument as it is shown: text that stands as it is, in
// plain quotes, or the escape of a byte, in $'...'.
struct shown_piece {
  std::string_view text;
  bool escaped = false;
  std::size_t taken = 1;
};

shown_piece show_piece(const unsigned char* text, char (&into)[8]) {
  const unsigned char byte = text[0];
  if (const char* const escape = named_escape(byte); escape != nullptr) {
    return {escape, true};
  }
  if (byte >= 0x20 && byte < 0x7F) {
    into[0] = static_cast<char>(byte);
    return {{into, 1}, false};
  }
  const std::size_t length = byte >= 0x80 ? utf8_length(text) : 0;
  if (length > 0 && shown_as_it_is(code_point(text, length))) {
    return {{reinterpret_cast<const char*>(text), length}, false, length};
  }
  return {format(into, "\\x%02x", byte), true};
}

}  // namespace

std::string_view show_argument(const char* argument, char (&into)[shown_argument_size]) {
  const auto* text = reinterpret_cast<const unsigned char*>(argument);
  std::size_t used = 0;
  const auto put = [&](std::string_view piece) {
    std::memcpy(into + used, piece.data(), piece.size());
    used += piece.size();
  };
  // Which quotes are open: none yet, plain ones, or $'...'.
  enum { none, plain, escapes } open = none;
  bool cut = false;
  while (*text != 0) {
    char buffer[8];
    const shown_piece piece = show_piece(text, buffer);
    const bool switches = open != (piece.escaped ? escapes : plain);
    const std::size_t quotes = switches ? (open == none ? 0U : 1U) + (piece.escaped ? 2U : 1U) : 0U;
    // Room is kept for the closing quote.
    if (used + quotes + piece.text.size() + 1 > shown_argument_limit) {
      cut = true;
      break;
    }
    if (switches) {
      if (open != none) {
        put("'");
      }
      put(piece.escaped ? "$'" : "'");
      open = piece.escaped ? escapes : plain;
    }
    put(piece.text);
    text += piece.taken;
  }
  put(open == none ? "''" : "'");
  if (cut) {
    put(cut_mark);
  }
  return {into, used};
}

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
    static char version[sizeof version_format + sizeof CYCLOTHROW_VERSION + sizeof CYCLOTHROW_COPYRIGHT_LINE + 64];
    return format(version, version_format, program_name, CYCLOTHROW_VERSION, CYCLOTHROW_COPYRIGHT_LINE);
  }
  // Where the platform has a help switch of its own, the usage names it
  // between the other two.
  const char* const other = help_switch;
  static char paragraphs[sizeof help_format + 256];
  static char help[sizeof paragraphs + 256];
  const help_words& words = help_wording;
  const int question = static_cast<int>(prompt.size() - 1);
  return wrap_lines(
      format(paragraphs, help_format, program_name, other != nullptr ? other : "", other != nullptr ? " | " : "",
             words.answer_from, question, prompt.data(), output_file_name, static_cast<long long>(progress_interval),
             words.rounds_shown, words.error_told, words.status, words.status, other != nullptr ? other : "",
             other != nullptr ? ", " : "", manual_reference),
      help_width, help, sizeof help);
}

std::string_view usage_error_text(const command_line& line) {
  // Room for the longest shown argument and both lines.
  static char text[shown_argument_size + 256];
  char shown[shown_argument_size];
  char try_help[128];
  const std::string_view argument = show_argument(line.argument != nullptr ? line.argument : "", shown);
  return format(text, "%s: %s %.*s\n%.*s", program_name, line.option ? "unrecognized option" : "unexpected argument",
                static_cast<int>(argument.size()), argument.data(),
                static_cast<int>(format(try_help, try_help_format, program_name).size()), try_help);
}

}  // namespace cyclothrow
