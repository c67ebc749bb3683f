// SPDX-License-Identifier: MIT
// How a refused argument is shown, tried over generated arguments: a
// decoder written here, as a POSIX shell reads quotes, turns every whole
// form back into the argument's bytes (so no two arguments share one), a
// cut form reads back as a whole-character prefix and can be told from
// every whole one, and no form holds a byte a terminal would act on.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "driver/request.h"
#include "driver/words.h"

namespace cyclothrow {
namespace {

// Reads a form of plain-quoted text and $'...' escapes back into bytes;
// nothing when it is not such a form.
std::optional<std::string> decode(std::string_view form) {
  std::string bytes;
  std::size_t at = 0;
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  while (at < form.size()) {
    if (form[at] == '\'') {
      const std::size_t end = form.find('\'', at + 1);
      if (end == std::string_view::npos) {
        return std::nullopt;
      }
      bytes.append(form.substr(at + 1, end - at - 1));
      at = end + 1;
    } else if (form.substr(at, 2) == "$'") {
      at += 2;
      for (;;) {
        if (at >= form.size()) {
          return std::nullopt;
        }
        if (form[at] == '\'') {
          ++at;
          break;
        }
        if (form[at] != '\\' || at + 1 >= form.size()) {
          return std::nullopt;
        }
        const char name = form[at + 1];
        if (name == 'n' || name == 'r' || name == 't' || name == '\'') {
          bytes += name == 'n' ? '\n' : name == 'r' ? '\r' : name == 't' ? '\t' : '\'';
          at += 2;
        } else if (name == 'x' && at + 3 < form.size() && hex(form[at + 2]) >= 0 && hex(form[at + 3]) >= 0) {
          bytes += static_cast<char>(hex(form[at + 2]) * 16 + hex(form[at + 3]));
          at += 4;
        } else {
          return std::nullopt;
        }
      }
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

// The code points of `text` when it is strict UTF-8, else nothing.
std::optional<std::vector<std::uint32_t>> strict_utf8(std::string_view text) {
  std::vector<std::uint32_t> codes;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte >> 5 == 6 ? 2 : byte >> 4 == 14 ? 3 : byte >> 3 == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      return std::nullopt;
    }
    std::uint32_t code = length == 1 ? byte : byte & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next >> 6 != 2) {
        return std::nullopt;
      }
      code = code << 6 | (next & 0x3FU);
    }
    static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    codes.push_back(code);
    i += length;
  }
  return codes;
}

// What a terminal acts on or cannot show: controls, C1 controls, and a
// few of the characters that reorder, separate or hide text.
bool acted_on(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x200B || code == 0x202E || code == 0x2066 ||
         code == 0x2028 || code == 0xFEFF;
}

// Generated arguments: short and long runs of bytes, drawn from pieces
// that each test a path of the shown form.
std::vector<std::string> generated_arguments() {
  const std::vector<std::string> pieces = {
      "a", "Z", " ", "'", "\\", "$", "\n", "\r", "\t", "\x01", "\x1b", "\x7f", "...", "\xc3\xa9", "\xe2\x82\xac",
      // The characters that reorder text are what this test holds.
      // NOLINTNEXTLINE(misc-misleading-bidirectional)
      "\xf0\x9f\x98\x80", "\xc2\x85", "\xe2\x80\xae", "\xe2\x81\xa6", "\xe2\x80\xa8", "\xef\xbb\xbf", "\xe2\x80\x8b",
      // Not UTF-8: an overlong form, past U+10FFFF, a surrogate, a stray
      // continuation, a cut character.
      "\xe0\x80\xaf", "\xf5\x80\x80\x80", "\xf4\x90\x80\x80", "\xf0\x80\x80\xaf", "\xed\xa0\x80", "\x80", "\xff",
      "\xe2\x82", "\xe2\x82\x41"};
  std::mt19937 draw(577);
  std::vector<std::string> arguments = {"", "x", "--hepl"};
  for (int i = 0; i < 4000; ++i) {
    std::string argument;
    const std::size_t count = i % 10 == 0 ? 100 + draw() % 200 : draw() % 12;
    for (std::size_t k = 0; k < count; ++k) {
      argument += pieces[draw() % pieces.size()];
    }
    // A NUL ends an argument: none can hold one.
    arguments.push_back(argument);
  }
  for (const std::string& piece : pieces) {
    arguments.push_back(piece);
    arguments.push_back(std::string(395, 'a') + piece);
    // Ending on a piece cut short.
    arguments.push_back(piece.substr(0, 1));
  }
  return arguments;
}

TEST(ShownArgument, ReadsBackAsTheArgumentOrACutOfItAndHoldsNothingATerminalActsOn) {
  for (const std::string& argument : generated_arguments()) {
    char into[shown_argument_size];
    const std::string form(show_argument(argument.c_str(), into));
    SCOPED_TRACE(testing::PrintToString(argument) + " shown as " + testing::PrintToString(form));
    ASSERT_LE(form.size(), shown_argument_size);
    for (const char c : form) {
      const auto byte = static_cast<unsigned char>(c);
      ASSERT_FALSE(byte < 0x20 || byte == 0x7F) << "a raw byte";
    }
    const auto codes = strict_utf8(form);
    ASSERT_TRUE(codes.has_value()) << "a form that is no UTF-8";
    for (const std::uint32_t code : *codes) {
      ASSERT_FALSE(acted_on(code)) << "U+" << std::hex << code << " shown as it is";
    }
    // A whole form ends in a quote; a cut one, after it, in the mark.
    const bool cut = form.size() >= 4 && form.compare(form.size() - 4, 4, "'...") == 0;
    const auto decoded = decode(cut ? std::string_view(form).substr(0, form.size() - 3) : std::string_view(form));
    ASSERT_TRUE(decoded.has_value()) << "a form no shell reads";
    if (cut) {
      ASSERT_LT(decoded->size(), argument.size());
      ASSERT_EQ(argument.compare(0, decoded->size(), *decoded), 0) << "a cut form is the argument's start";
    } else {
      ASSERT_EQ(form.back(), '\'');
      ASSERT_EQ(*decoded, argument);
    }
  }
}

TEST(CommandLine, TheFirstRequestDecidesAndAnythingElseIsAUsageErrorNamingTheFirstArgument) {
  struct row {
    std::vector<const char*> arguments;
    request asked;
    // The argument named (its index among `arguments`, -1: none) and
    // whether it stands where an option may.
    int named;
    bool option;
  };
  std::vector<row> rows = {
      {{}, request::play, -1, false},
      {{"--"}, request::play, -1, false},
      {{"--help"}, request::help, -1, false},
      {{"-h"}, request::help, -1, false},
      {{"--version"}, request::version, -1, false},
      {{"x", "--version", "--help"}, request::version, -1, false},
      {{"--help", "--version"}, request::help, -1, false},
      {{"--hepl", "-h"}, request::help, -1, false},
      {{"--hepl"}, request::usage_error, 0, true},
      {{"--help=x"}, request::usage_error, 0, true},
      {{"-v"}, request::usage_error, 0, true},
      {{"x"}, request::usage_error, 0, false},
      {{""}, request::usage_error, 0, false},
      {{"-"}, request::usage_error, 0, false},
      {{"x", "-v"}, request::usage_error, 0, false},
      {{"--", "--help"}, request::usage_error, 1, false},
      {{"--", "--"}, request::usage_error, 1, false},
      {{"--", "-v"}, request::usage_error, 1, false},
  };
  // The platform's own help switch, where it has one; elsewhere an
  // argument like any other.
  if (help_switch != nullptr) {
    rows.push_back({{help_switch}, request::help, -1, false});
  } else {
    rows.push_back({{"/?"}, request::usage_error, 0, false});
  }
  for (const row& r : rows) {
    std::vector<const char*> argv = {"cyclothrow"};
    argv.insert(argv.end(), r.arguments.begin(), r.arguments.end());
    const command_line line = read_command_line(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(r.arguments.begin(), r.arguments.end())));
    EXPECT_EQ(line.asked, r.asked);
    EXPECT_EQ(line.argument, r.named < 0 ? nullptr : r.arguments[static_cast<std::size_t>(r.named)]);
    EXPECT_EQ(line.option, r.option);
  }
}

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

TEST(Wrapping, BreaksAtSpacesWithinTheWidthAndGoesOnAtALabelsColumn) {
  struct row {
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
  };
  const std::vector<row> rows = {
      {"short\n", 20, {"short"}},
      {"one two three four\n", 9, {"one two", "three", "four"}},
      {"exactly nine\n", 12, {"exactly nine"}},
      {"averyverylongword and more\n", 10, {"averyverylongword", "and more"}},
      {"  -x    does this and that\n", 16, {"  -x    does", "        this and", "        that"}},
      // A label keeps its text's first word beside it, even past the width.
      {"  --long-label  text\n", 10, {"  --long-label  text"}},
      {"a\n\nb c\n", 3, {"a", "", "b c"}},
  };
  for (const row& r : rows) {
    char into[256];
    SCOPED_TRACE(r.text);
    EXPECT_EQ(lines_of(wrap_lines(r.text, r.width, into, sizeof into)), r.lines);
  }
}

TEST(Wrapping, TheHelpFitsItsWidthAndNoLineCouldHaveTakenTheNextOnesFirstWord) {
  const std::vector<std::string> lines = lines_of(request_text(request::help));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 78U) << lines[i];
    if (i + 1 == lines.size() || lines[i].empty() || lines[i + 1].empty()) {
      continue;
    }
    // A line goes on in the next when that one is indented past the
    // labels, or both are plain text.
    const std::string& next = lines[i + 1];
    const bool goes_on = next.rfind(std::string(13, ' '), 0) == 0 || (lines[i][0] != ' ' && next[0] != ' ');
    const std::string first_word = next.substr(
        next.find_first_not_of(' '), next.find(' ', next.find_first_not_of(' ')) - next.find_first_not_of(' '));
    if (goes_on) {
      EXPECT_GT(lines[i].size() + 1 + first_word.size(), 78U) << lines[i] << " / " << next;
    }
  }
}

}  // namespace
}  // namespace cyclothrow
