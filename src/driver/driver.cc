// SPDX-License-Identifier: MIT
#include "driver/driver.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "stream/out_stream.h"

namespace cyclothrow {
namespace {

constexpr char program_name[] = "cyclothrow";
constexpr std::string_view prompt = "Output to console or file? (C or F): ";
constexpr std::string_view banner =
    "Program running... (close this window when you wish to stop)\n\nIterations, in thousands:\n";
constexpr std::string_view progress_mark = ".";
constexpr std::size_t answer_block_size = 65536;

// The prompt, the banner and the marks go straight to the descriptor, so
// that they show at once on a terminal, a pipe or a file alike. A failure
// to show them is not worth stopping play for.
void show(std::string_view text) {
  static_cast<void>(platform::write_all(platform::standard_output, text.data(), text.size()));
}

int fail(const char* what, const char* name, int error) {
  static_cast<void>(std::fprintf(stderr, "%s: %s %s: %s\n", program_name, what, name, std::strerror(error)));
  platform::keep_error_in_view();
  return 1;
}

// Plays rounds into `out` until a write of the report fails.
int play_until_failure(platform::descriptor fd, const char* name, scoreboard& board, bool show_progress) {
  out_stream out;
  open_stream(out, descriptor_sink, &fd);
  for (std::int64_t rounds_played = 1;; ++rounds_played) {
    // The mark goes out as the round that completes the thousand begins.
    if (show_progress && rounds_played % progress_interval == 0) {
      show(progress_mark);
    }
    play_round(out, board);
    if (out.error != 0) {
      return fail("cannot write to", name, out.error);
    }
  }
}

}  // namespace

char ask_output_mode() {
  show(prompt);
  // Input is read in blocks, as a buffered stream reads it: a terminal
  // hands over the whole typed line in one read, so what was typed after
  // the answer goes with it, unread, instead of staying for the shell to
  // run once the program ends.
  // Static, not on the stack: the program also runs under a stack limit
  // far smaller than the block.
  static char block[answer_block_size];
  for (;;) {
    const long got = platform::read_some(platform::standard_input, block, sizeof block);
    if (got <= 0) {
      return '\0';
    }
    for (long i = 0; i < got; ++i) {
      if (std::isspace(static_cast<unsigned char>(block[i])) == 0) {
        return block[i];
      }
    }
  }
}

int run_console_mode(scoreboard& board) {
  return play_until_failure(platform::standard_output, "standard output", board, false);
}

int run_file_mode(scoreboard& board) {
  platform::descriptor fd = -1;
  const int error = platform::create_output_file(output_file_name, output_file_permissions, &fd);
  if (error != 0) {
    return fail("cannot open", output_file_name, error);
  }
  // Standard output redirected into the report itself would mix the
  // banner and the marks into it: then they are left out, as they are
  // when standard output is closed.
  const bool show_progress = !platform::same_file(fd, platform::standard_output);
  if (show_progress) {
    show(banner);
  }
  return play_until_failure(fd, output_file_name, board, show_progress);
}

}  // namespace cyclothrow
