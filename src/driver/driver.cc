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
constexpr char cannot_write[] = "cannot write to";
constexpr char cannot_open[] = "cannot open";

// Where a run's rounds go, how far they have got, where the line that
// tells why it stops goes, and what standard output shows of it.
struct run_output {
  platform::output_file file;
  const char* name = standard_output_name;
  // Bytes the system has taken, as they stand in the file, and where the
  // last whole round ends among them.
  std::int64_t written = 0;
  std::int64_t whole = 0;
  // Standard error; or the report's own descriptor, once the run owns the
  // report that standard error is (its offset is the report's end); or
  // none, while standard error may be a report the run does not own.
  platform::descriptor message_to = platform::no_descriptor;
  // Marks stand on standard output's last line, and it has not failed:
  // that line is ended before the run stops.
  bool marks_shown = false;
  bool standard_output_failed = false;
};

// Where the line goes while the run owns no report.
platform::descriptor message_place(const standard_streams& streams) {
  return streams.error_is_report ? platform::no_descriptor : platform::standard_error;
}

run_output standard_output_run(const standard_streams& streams) {
  run_output out;
  out.file.fd = platform::standard_output;
  out.message_to = message_place(streams);
  return out;
}

// Whether standard error is the regular file open on `fd`.
bool is_standard_error(platform::descriptor fd) {
  bool same = false;
  static_cast<void>(platform::same_file(fd, platform::standard_error, &same));
  return same;
}

int run_output_sink(void* context, const char* data, std::size_t size) {
  run_output& to = *static_cast<run_output*>(context);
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

// Writes the line that tells why the run must stop where `to.message_to`
// says, after ending the marks' line, and returns the status to exit
// with. A line that goes into the report goes in whole or not at all.
int explain_stop(const char* what, const char* name, const char* reason, run_output& to) {
  std::int64_t shown = 0;
  if (to.marks_shown && !to.standard_output_failed) {
    // Nothing is left to do if it fails: the line that follows matters.
    static_cast<void>(platform::write_all(platform::standard_output, "\n", 1, &shown));
  }
  if (to.message_to != platform::no_descriptor) {
    char line[512];
    const int length = std::snprintf(line, sizeof line, "%s: %s %s: %s\n", program_name, what, name, reason);
    if (length > 0) {
      // A line cut short by the buffer still goes out, without its end.
      const std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
      if (platform::write_all(to.message_to, line, size, &shown) != 0 && to.message_to == to.file.fd) {
        static_cast<void>(platform::cut_output_file(to.file, to.whole));
      }
    }
  }
  platform::keep_error_in_view(to.message_to);
  return 1;
}

// A write to standard output failed with `error`. When its reader has
// gone, the run ends here, by SIGPIPE when the program inherited it at its
// default, else with the line.
void end_if_reader_gone(int error, run_output& to) {
  if (error == EPIPE) {
    platform::end_by_broken_pipe();
    std::exit(explain_stop(cannot_write, standard_output_name, std::strerror(EPIPE), to));
  }
}

// The prompt, the banner and the marks go straight to the descriptor, so
// that they show at once on a terminal, a pipe or a file alike. A failure
// to show them is not worth stopping play for, except when nobody is left
// to read them. Returns 0 once shown, else the reason.
int show(std::string_view text, run_output& to) {
  std::int64_t shown = 0;
  const int result = platform::write_all(platform::standard_output, text.data(), text.size(), &shown);
  if (result != 0) {
    to.standard_output_failed = true;
    end_if_reader_gone(result, to);
  }
  return result;
}

// The output file was opened but cannot be played into: tells why and
// lets it go, as it was.
int stop_before_play(run_output& to, int result) {
  const int status = explain_stop(cannot_open, to.name, reason_text(result), to);
  platform::close_descriptor(to.file.fd);
  return status;
}

// Plays rounds into the report until a write of it fails or the file is
// deleted; then cuts a regular file back to its last whole round and
// tells why.
int play_until_failure(run_output& to, scoreboard& board, bool show_progress) {
  out_stream out;
  open_stream(out, run_output_sink, &to);
  for (std::int64_t rounds_played = 1;; ++rounds_played) {
    if (rounds_played % progress_interval == 0) {
      // Asked between rounds, so the report ends on a whole one.
      bool deleted = false;
      if (const int result = platform::was_deleted(to.file, &deleted); result != 0 || deleted) {
        if (deleted && to.message_to == to.file.fd) {
          to.message_to = platform::no_descriptor;
        }
        return explain_stop(cannot_write, to.name, deleted ? "the file was deleted" : reason_text(result), to);
      }
      // The mark goes out as the round that completes the thousand begins.
      if (show_progress && show(progress_mark, to) == 0) {
        to.marks_shown = true;
      }
    }
    play_round(out, board);
    if (out.error != 0) {
      break;
    }
    to.whole = to.written;
  }
  if (to.file.fd == platform::standard_output) {
    to.standard_output_failed = true;
    end_if_reader_gone(out.error, to);
  }
  // Should the cut fail, the reason that counts is still the write's.
  static_cast<void>(platform::cut_output_file(to.file, to.whole));
  return explain_stop(cannot_write, to.name, reason_text(out.error), to);
}

}  // namespace

standard_streams look_at_standard_streams() {
  standard_streams streams;
  static_cast<void>(platform::same_file(output_file_name, platform::standard_output, &streams.output_is_report));
  static_cast<void>(platform::same_file(output_file_name, platform::standard_error, &streams.error_is_report));
  return streams;
}

int answer_request(request asked, const standard_streams& streams) {
  // Unlike the prompt's, a failure here is the whole answer failing.
  run_output console = standard_output_run(streams);
  if (const int result = show(request_text(asked), console); result != 0) {
    return explain_stop(cannot_write, standard_output_name, reason_text(result), console);
  }
  return 0;
}

char ask_output_mode(const standard_streams& streams) {
  // Standard output into the report itself would put the prompt over
  // the rounds of a run that writes it now: then it is left out, as the
  // banner and the marks are.
  if (!streams.output_is_report) {
    run_output console = standard_output_run(streams);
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

int run_console_mode(scoreboard& board, const standard_streams& streams) {
  // Standard output and error on one file: the line goes after the last
  // round, through standard output, whose offset is there. Not when that
  // file is the report's name, which this run never owns.
  run_output console = standard_output_run(streams);
  if (console.message_to != platform::no_descriptor && is_standard_error(platform::standard_output)) {
    console.message_to = platform::standard_output;
  }
  return play_until_failure(console, board, false);
}

int run_file_mode(scoreboard& board, const standard_streams& streams) {
  run_output to;
  to.name = output_file_name;
  to.message_to = message_place(streams);
  if (const int result = platform::open_output_file(output_file_name, output_file_permissions, &to.file); result != 0) {
    return explain_stop(cannot_open, output_file_name, reason_text(result), to);
  }
  // Standard error may be the file opened now, though it was not by name
  // at start. Until the file is emptied its offset is the old report's
  // start: a line there would land over it, so it is left out.
  const bool error_into_report = is_standard_error(to.file.fd);
  if (error_into_report) {
    to.message_to = platform::no_descriptor;
  }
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
