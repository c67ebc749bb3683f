// SPDX-License-Identifier: MIT
#include "driver/driver.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/format.h"
#include "driver/names.h"
#include "platform/platform.h"
#include "stream/out_stream.h"

namespace cyclothrow {
namespace {

constexpr char standard_output_name[] = "standard output";
constexpr std::string_view banner =
    "Program running... (close this window when you wish to stop)\n\nIterations, in thousands:\n";
constexpr std::string_view progress_mark = ".";
constexpr std::size_t answer_block_size = 65536;
constexpr char cannot_write[] = "cannot write to";
constexpr char cannot_open[] = "cannot open";
constexpr char cannot_empty[] = "cannot empty";
constexpr char cannot_tell_whether_live[] = "cannot tell whether another run writes";
constexpr int usage_status = 2;

// Where a run's rounds go, how far they have got, what it knows of where
// the line that tells why it stops may go, and what standard output shows.
struct run_output {
  platform::output_file file;
  const char* name = standard_output_name;
  // Bytes the system has taken, as they stand in the file, and where the
  // last whole round ends among them.
  std::int64_t written = 0;
  std::int64_t whole_rounds_end = 0;
  standard_streams streams;
  report_state report;
  // Marks stand on standard output's last line, and it has not failed:
  // that line is ended before the run stops.
  bool marks_shown = false;
  bool standard_output_failed = false;
};

run_output standard_output_run(const standard_streams& streams) {
  run_output out;
  out.file.fd = platform::standard_output;
  out.streams = streams;
  return out;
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

// Ends the marks' line, so that what follows on the console starts a line
// of its own. Nothing is left to do if it fails: the line that follows
// matters more.
void end_marks_line(const run_output& to) {
  if (to.marks_shown && !to.standard_output_failed) {
    std::int64_t shown = 0;
    static_cast<void>(platform::write_all(platform::standard_output, "\n", 1, &shown));
  }
}

platform::descriptor descriptor_of(line_place place, const run_output& to) {
  switch (place) {
    case line_place::standard_error:
      return platform::standard_error;
    case line_place::standard_output:
      return platform::standard_output;
    case line_place::report:
      return to.file.fd;
    case line_place::nowhere:
      break;
  }
  return platform::no_descriptor;
}

// Hands `text` to `place`; returns whether it was taken whole. A line that
// goes into the report goes in whole or not at all.
bool tell_through(line_place place, std::string_view text, run_output& to) {
  if (place == line_place::nowhere) {
    return false;
  }
  std::int64_t shown = 0;
  if (platform::write_all(descriptor_of(place, to), text.data(), text.size(), &shown) == 0) {
    return true;
  }
  if (place == line_place::report) {
    static_cast<void>(platform::cut_output_file(to.file, to.whole_rounds_end));
  }
  return false;
}

// Writes `text`, the lines that tell why the program stops, where the
// rule says, with the facts asked again just before each write, trying
// once more where the first place fails; and keeps it in view.
void tell(std::string_view text, run_output& to) {
  look_again_for_live_runs(to.streams);
  line_place place = stop_line_place(to.streams, to.report, look_at_positions(to.streams), line_place::nowhere);
  if (!tell_through(place, text, to)) {
    place = stop_line_place(to.streams, to.report, look_at_positions(to.streams), place);
    if (!tell_through(place, text, to)) {
      place = line_place::nowhere;
    }
  }
  platform::keep_in_view(descriptor_of(place, to));
}

// Ends the marks' line, tells why the run must stop in one line, and
// returns the status to exit with. Every stop does the three in this order,
// so they stand together here; where the line goes is stop_line_place's
// alone, and keeping it in view the platform's.
int explain_stop(const char* what, const char* name, const char* reason, run_output& to) {
  end_marks_line(to);
  char line[512];
  // A line cut short by the buffer still goes out, without its end.
  tell(format(line, "%s: %s %s: %s\n", program_name, what, name, reason), to);
  return 1;
}

// A write to standard output failed with `error`. When its reader has
// gone (a pipe's, or a terminal that has hung up), the run ends here: by
// SIGPIPE for a pipe when the program inherited it at its default, else
// with the line.
void end_if_reader_gone(int error, run_output& to) {
  // No write to a file or a device can show a hang-up: only a terminal
  // whose other side has closed does. Such a terminal may no longer
  // answer whether it is one.
  bool hung_up = false;
  if (error == EIO && platform::hung_up(platform::standard_output, &hung_up) == 0 && hung_up) {
    std::exit(explain_stop(cannot_write, standard_output_name, std::strerror(EIO), to));
  }
  if (error == EPIPE) {
    platform::end_by_broken_pipe();
    std::exit(explain_stop(cannot_write, standard_output_name, std::strerror(EPIPE), to));
  }
}

// The prompt, the banner and the marks go straight to the descriptor, so
// that they show at once on a terminal, a pipe or a file alike. A failure
// to show them is not worth stopping play for, except when nobody is left
// to read them: then the process ends here. Returns 0 once shown, else the
// reason.
int show_or_end(std::string_view text, run_output& to) {
  std::int64_t shown = 0;
  const int result = platform::write_all(platform::standard_output, text.data(), text.size(), &shown);
  if (result != 0) {
    to.standard_output_failed = true;
    end_if_reader_gone(result, to);
  }
  return result;
}

// The output file was opened but cannot be played into: lets it go, as it
// was, and then tells why, so that the file is not held while a window
// waits for its line to be read. The run owns no report yet, so the line
// never goes into it.
int stop_before_play(run_output& to, const char* what, int result) {
  platform::close_descriptor(to.file.fd);
  to.file = platform::output_file{};
  return explain_stop(what, to.name, reason_text(result), to);
}

// Standard output is a file that another run holds, or may hold: what
// this run would write there would mix with that run's rounds, so it
// writes nothing and says why.
int refuse_live_output(run_output& to) {
  const stream_facts& output = to.streams.output;
  if (output.live == answer::yes) {
    return explain_stop(cannot_write, standard_output_name, reason_text(platform::claimed_by_another_run), to);
  }
  return explain_stop(cannot_tell_whether_live, standard_output_name, std::strerror(output.error), to);
}

// Plays rounds into the report until a write of it fails or the file is
// deleted; then cuts a regular file back to its last whole round and
// tells why.
int play_until_failure(run_output& to, scoreboard& board, bool show_progress) {
  out_stream out;
  open_stream(out, run_output_sink, &to);
  // Rounds begun, this one included: the number of the round about to be
  // played.
  for (std::int64_t rounds_played = 1;; ++rounds_played) {
    if (rounds_played % progress_interval == 0) {
      // Asked between rounds, so the report ends on a whole one. Only an
      // answer stops play: a file that cannot be asked plays on, and a
      // write that then fails says why.
      bool deleted = false;
      if (platform::was_deleted(to.file, &deleted) == 0 && deleted) {
        to.report.deleted = true;
        return explain_stop(cannot_write, to.name, "the file was deleted", to);
      }
      // The mark goes out as the round that completes the thousand begins.
      if (show_progress && show_or_end(progress_mark, to) == 0) {
        to.marks_shown = true;
      }
    }
    play_round(out, board);
    if (out.error != 0) {
      break;
    }
    to.whole_rounds_end = to.written;
  }
  if (to.file.fd == platform::standard_output) {
    to.standard_output_failed = true;
    end_if_reader_gone(out.error, to);
  }
  // Should the cut fail, the reason that counts is still the write's.
  static_cast<void>(platform::cut_output_file(to.file, to.whole_rounds_end));
  return explain_stop(cannot_write, to.name, reason_text(out.error), to);
}

}  // namespace

int answer_request(const command_line& line, const standard_streams& streams) {
  run_output console = standard_output_run(streams);
  if (line.asked == request::usage_error) {
    tell(usage_error_text(line), console);
    return usage_status;
  }
  // Asked for, the text goes even into an old report; into a live one it
  // would land over another run's rounds.
  if (!output_may_take(streams, output_text::answer)) {
    return refuse_live_output(console);
  }
  // Unlike the prompt's, a failure here is the whole answer failing.
  if (const int result = show_or_end(request_text(line.asked), console); result != 0) {
    return explain_stop(cannot_write, standard_output_name, reason_text(result), console);
  }
  platform::keep_in_view(platform::standard_output);
  return 0;
}

char ask_output_mode(const standard_streams& streams) {
  // Standard output into the report itself would put the prompt over
  // the rounds of a run that writes it now: then it is left out, as the
  // banner and the marks are.
  if (output_may_take(streams, output_text::dialogue)) {
    run_output console = standard_output_run(streams);
    show_or_end(prompt, console);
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
  run_output console = standard_output_run(streams);
  // From now on the file is this run's, for later runs to see.
  claim_standard_output(console.streams);
  if (!output_may_take(console.streams, output_text::rounds)) {
    return refuse_live_output(console);
  }
  return play_until_failure(console, board, false);
}

int run_file_mode(scoreboard& board, const standard_streams& streams) {
  run_output to;
  to.name = output_file_name;
  to.streams = streams;
  if (const int result = platform::open_output_file(output_file_name, output_file_permissions, &to.file); result != 0) {
    return explain_stop(cannot_open, output_file_name, reason_text(result), to);
  }
  // The name may lead elsewhere now than at start: the file opened answers
  // for it from here on.
  refine_by_report(to.streams, to.file.fd);
  // Claimed first: a run that finds another one writing the file leaves
  // it, and that run, alone.
  if (const int result = platform::claim_output_file(to.file); result != 0) {
    return stop_before_play(to, cannot_open, result);
  }
  // Standard output redirected into the report itself would mix the
  // banner and the marks into it, and another run may have begun on its
  // file while this one waited: then they are left out, as they are when
  // standard output is closed.
  claim_standard_output(to.streams);
  const bool show_progress = output_may_take(to.streams, output_text::dialogue);
  if (show_progress) {
    show_or_end(banner, to);
  }
  // Emptied only now, so that a run that ends at its banner, whose
  // reader has gone, leaves the old report as it was.
  if (const int result = platform::cut_output_file(to.file, 0); result != 0) {
    return stop_before_play(to, cannot_empty, result);
  }
  to.report.owned = true;
  return play_until_failure(to, board, show_progress);
}

}  // namespace cyclothrow
