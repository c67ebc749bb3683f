// SPDX-License-Identifier: MIT
#include "driver/driver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "stream/out_stream.h"

namespace cyclothrow {
namespace {

constexpr char program_name[] = "cyclothrow";
constexpr char standard_output_name[] = "standard output";
constexpr std::string_view prompt = "Output to console or file? (C or F): ";
constexpr std::string_view banner =
    "Program running... (close this window when you wish to stop)\n\nIterations, in thousands:\n";
constexpr std::string_view progress_mark = ".";
constexpr std::size_t answer_block_size = 65536;
constexpr platform::descriptor no_report = -1;

// The report's sink: `context` points to the descriptor it goes to.
int descriptor_sink(void* context, const char* data, std::size_t size) {
  return platform::write_all(*static_cast<const platform::descriptor*>(context), data, size);
}

// Tells why the program must stop, in one line on standard error, and
// returns the status to exit with. When standard error is the report
// itself, the line goes after the report's last byte, through the
// report's own descriptor, whose offset is there; it never lands inside
// the rounds. `quiet_into_report` leaves it out in that case instead.
int fail(const char* what, const char* name, const char* reason, platform::descriptor report,
         bool quiet_into_report = false) {
  platform::descriptor shown_on = platform::standard_error;
  if (report != no_report && platform::same_file(report, platform::standard_error)) {
    shown_on = quiet_into_report ? no_report : report;
  }
  if (shown_on != no_report) {
    char line[512];
    const int length = std::snprintf(line, sizeof line, "%s: %s %s: %s\n", program_name, what, name, reason);
    if (length > 0) {
      // A line cut short by the buffer still goes out, without its end.
      static_cast<void>(
          platform::write_all(shown_on, line, std::min(static_cast<std::size_t>(length), sizeof line - 1)));
    }
  }
  platform::keep_error_in_view(shown_on);
  return 1;
}

int fail(const char* what, const char* name, int error, platform::descriptor report) {
  return fail(what, name, std::strerror(error), report);
}

// Standard output's reader has gone: the run ends here, by SIGPIPE when
// the program inherited it at its default, else with the message.
[[noreturn]] void end_for_gone_reader(platform::descriptor report) {
  platform::end_by_broken_pipe();
  std::exit(fail("cannot write to", standard_output_name, EPIPE, report));
}

// The prompt, the banner and the marks go straight to the descriptor, so
// that they show at once on a terminal, a pipe or a file alike. A failure
// to show them is not worth stopping play for, except when nobody is left
// to read them.
void show(std::string_view text, platform::descriptor report) {
  if (platform::write_all(platform::standard_output, text.data(), text.size()) == EPIPE) {
    end_for_gone_reader(report);
  }
}

// Plays rounds into `fd` until a write of the report fails.
int play_until_failure(platform::descriptor fd, const char* name, scoreboard& board, bool show_progress) {
  out_stream out;
  open_stream(out, descriptor_sink, &fd);
  for (std::int64_t rounds_played = 1;; ++rounds_played) {
    // The mark goes out as the round that completes the thousand begins.
    if (show_progress && rounds_played % progress_interval == 0) {
      show(progress_mark, fd);
    }
    play_round(out, board);
    if (out.error != 0) {
      if (out.error == EPIPE && fd == platform::standard_output) {
        end_for_gone_reader(fd);
      }
      return fail("cannot write to", name, out.error, fd);
    }
  }
}

}  // namespace

char ask_output_mode() {
  show(prompt, no_report);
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
  return play_until_failure(platform::standard_output, standard_output_name, board, false);
}

int run_file_mode(scoreboard& board) {
  platform::descriptor fd = no_report;
  if (const int error = platform::open_output_file(output_file_name, output_file_permissions, &fd); error != 0) {
    return fail("cannot open", output_file_name, error, no_report);
  }
  // The file is claimed before it is emptied: a run that finds another
  // one writing it leaves it, and that run, alone. Until it is emptied the
  // descriptor's offset is the file's start, so a message that would go
  // into the report is left out rather than written over its first bytes.
  int error = platform::claim_output_file(fd);
  if (error == 0) {
    error = platform::empty_output_file(fd);
  }
  if (error != 0) {
    const int status =
        fail("cannot open", output_file_name,
             error == platform::file_in_use ? "another run is writing it" : std::strerror(error), fd, true);
    platform::close_descriptor(fd);
    return status;
  }
  // Standard output redirected into the report itself would mix the
  // banner and the marks into it: then they are left out, as they are
  // when standard output is closed.
  const bool show_progress = !platform::same_file(fd, platform::standard_output);
  if (show_progress) {
    show(banner, fd);
  }
  return play_until_failure(fd, output_file_name, board, show_progress);
}

}  // namespace cyclothrow
