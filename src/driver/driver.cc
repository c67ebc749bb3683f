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

// Where the rounds go, how far they have got, and where the line that
// tells why the run stops goes.
struct report {
  platform::output_file file;
  const char* name = standard_output_name;
  // Bytes the system has taken, as they stand in the file, and where the
  // last whole round ends among them.
  std::int64_t written = 0;
  std::int64_t whole = 0;
  // Standard error, or the report's own descriptor when standard error is
  // the report (its offset is the report's end), or none while a line
  // there would land over an old report.
  platform::descriptor message_to = platform::standard_error;
};

report standard_output_report() {
  report out;
  out.file.fd = platform::standard_output;
  return out;
}

// Whether standard error is the file open on `fd`: then the line that
// tells why the run stops goes through `fd`, whose offset is the report's
// end, not through standard error's own.
bool is_standard_error(platform::descriptor fd) {
  bool same = false;
  static_cast<void>(platform::same_file(fd, platform::standard_error, &same));
  return same;
}

int report_sink(void* context, const char* data, std::size_t size) {
  report& to = *static_cast<report*>(context);
  return platform::write_all(to.file.fd, data, size, &to.written);
}

const char* reason_text(int result) {
  switch (result) {
    case platform::claimed_by_another_run:
      return "another run is writing it";
    case platform::locked_by_another_program:
      return "another program has locked it";
    case platform::in_use_by_another_program:
      return "in use by another program";
    default:
      return std::strerror(result);
  }
}

// Tells why the program must stop, in one line where `to.message_to`
// says, and returns the status to exit with. A line that goes into the
// report goes in whole or not at all.
int fail(const char* what, const char* name, int result, report& to) {
  if (to.message_to != platform::no_descriptor) {
    char line[512];
    const int length =
        std::snprintf(line, sizeof line, "%s: %s %s: %s\n", program_name, what, name, reason_text(result));
    if (length > 0) {
      // A line cut short by the buffer still goes out, without its end.
      const std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
      std::int64_t shown = 0;
      if (platform::write_all(to.message_to, line, size, &shown) != 0 && to.message_to == to.file.fd) {
        static_cast<void>(platform::cut_output_file(to.file, to.whole));
      }
    }
  }
  platform::keep_error_in_view(to.message_to);
  return 1;
}

// A write to `fd` failed with `error`. When it was standard output and
// its reader has gone, the run ends here, by SIGPIPE when the program
// inherited it at its default, else with the message.
void end_if_reader_gone(platform::descriptor fd, int error, report& to) {
  if (error == EPIPE && fd == platform::standard_output) {
    platform::end_by_broken_pipe();
    std::exit(fail("cannot write to", standard_output_name, EPIPE, to));
  }
}

// The prompt, the banner and the marks go straight to the descriptor, so
// that they show at once on a terminal, a pipe or a file alike. A failure
// to show them is not worth stopping play for, except when nobody is left
// to read them.
void show(std::string_view text, report& to) {
  std::int64_t shown = 0;
  end_if_reader_gone(platform::standard_output,
                     platform::write_all(platform::standard_output, text.data(), text.size(), &shown), to);
}

// The output file was opened but cannot be played into: tells why and
// lets it go, as it was.
int stop_before_play(report& to, int result) {
  const int status = fail("cannot open", to.name, result, to);
  platform::close_descriptor(to.file.fd);
  return status;
}

// Plays rounds into the report until a write of it fails; then cuts a
// regular file back to its last whole round and tells why.
int play_until_failure(report& to, scoreboard& board, bool show_progress) {
  out_stream out;
  open_stream(out, report_sink, &to);
  for (std::int64_t rounds_played = 1;; ++rounds_played) {
    // The mark goes out as the round that completes the thousand begins.
    if (show_progress && rounds_played % progress_interval == 0) {
      show(progress_mark, to);
    }
    play_round(out, board);
    if (out.error != 0) {
      break;
    }
    to.whole = to.written;
  }
  end_if_reader_gone(to.file.fd, out.error, to);
  // Should the cut fail, the reason that counts is still the write's.
  static_cast<void>(platform::cut_output_file(to.file, to.whole));
  return fail("cannot write to", to.name, out.error, to);
}

}  // namespace

char ask_output_mode() {
  // Standard output into the report itself would put the prompt over
  // the rounds of a run that writes it now: then it is left out, as the
  // banner and the marks are.
  bool into_report = false;
  static_cast<void>(platform::names_file(output_file_name, platform::standard_output, &into_report));
  if (!into_report) {
    report console = standard_output_report();
    show(prompt, console);
  }
  // Input is read in blocks, as a buffered stream reads it: a terminal
  // hands over the whole typed line in one read, so what was typed after
  // the answer goes with it, unread, instead of staying for the shell to
  // run once the program ends. A read that fails ends the input.
  // Static, not on the stack: the program also runs under a stack limit
  // far smaller than the block.
  static char block[answer_block_size];
  for (;;) {
    std::size_t got = 0;
    if (platform::read_some(platform::standard_input, block, sizeof block, &got) != 0 || got == 0) {
      return '\0';
    }
    for (std::size_t i = 0; i < got; ++i) {
      if (std::isspace(static_cast<unsigned char>(block[i])) == 0) {
        return block[i];
      }
    }
  }
}

int run_console_mode(scoreboard& board) {
  report console = standard_output_report();
  if (is_standard_error(platform::standard_output)) {
    console.message_to = platform::standard_output;
  }
  return play_until_failure(console, board, false);
}

int run_file_mode(scoreboard& board) {
  report to;
  to.name = output_file_name;
  if (const int result = platform::open_output_file(output_file_name, output_file_permissions, &to.file); result != 0) {
    return fail("cannot open", output_file_name, result, to);
  }
  const bool error_into_report = is_standard_error(to.file.fd);
  // Until the file is emptied its offset is the old report's start: a
  // line there would land over it, so it is left out.
  to.message_to = error_into_report ? platform::no_descriptor : platform::standard_error;
  // Claimed first: a run that finds another one writing the file leaves
  // it, and that run, alone.
  if (const int result = platform::claim_output_file(to.file); result != 0) {
    return stop_before_play(to, result);
  }
  // Standard output redirected into the report itself would mix the
  // banner and the marks into it: then they are left out, as they are
  // when standard output is closed.
  bool output_into_report = false;
  static_cast<void>(platform::same_file(to.file.fd, platform::standard_output, &output_into_report));
  if (!output_into_report) {
    show(banner, to);
  }
  // Emptied only now, so that a run that ends at its banner, whose
  // reader has gone, leaves the old report as it was.
  if (const int result = platform::cut_output_file(to.file, 0); result != 0) {
    return stop_before_play(to, result);
  }
  if (error_into_report) {
    to.message_to = to.file.fd;
  }
  return play_until_failure(to, board, !output_into_report);
}

}  // namespace cyclothrow
