// SPDX-License-Identifier: MIT
// The program's start-up dialogue and its two endless run modes.
//
// The driver borrows the scoreboard that main makes, for the whole run,
// and hands it to the round engine once per round. Console mode writes
// every round to standard output; file mode writes every round to the
// output file and a progress mark to standard output every
// `progress_interval` rounds. Neither mode returns while play goes on:
// they return only when they cannot go on, after one line that tells why,
// with the exit status for the process. Where that line goes (standard
// error, standard output when both are one file, the report's own end, or
// nowhere, so that it never lands in a report the run does not own) is
// decided by one rule in driver.cc from what the run knows; the users'
// promise is in README.md and the manual.
//
// A failed write of the round report stops the program; in file mode a
// regular file is first cut back to the end of its last whole round. A
// failed write of the prompt, the banner or a mark does not stop it,
// except when standard output's reader has gone (EPIPE): then the process
// ends at that write, from any of these functions, by SIGPIPE when the
// program inherited it at its default, else with status 1 after the line.
#ifndef CYCLOTHROW_DRIVER_DRIVER_H_
#define CYCLOTHROW_DRIVER_DRIVER_H_

#include <cstdint>
#include <string_view>

#include "driver/request.h"
#include "round/round.h"

namespace cyclothrow {

inline constexpr unsigned random_seed = 577;
// Rounds per progress mark in file mode, and so also how often the run
// asks whether the report was deleted.
inline constexpr std::int64_t progress_interval = 1000;
inline constexpr char output_file_name[] = "Cyclothrowoutput.out";
// The one question, as asked: it ends with a space, and no line end.
inline constexpr std::string_view prompt = "Output to console or file? (C or F): ";
inline constexpr unsigned output_file_permissions = 0664;

// Whether a standard stream is the regular file that `output_file_name`
// names in the current folder (a report that a live run may be writing
// now), or whether that cannot be told: the name cannot be looked up,
// for a reason other than that nothing is there.
enum class report_answer { no, yes, cannot_tell };

// What is known of standard output and standard error before anything is
// written: asked once, by name, and creating nothing. File mode asks again
// by descriptor once the file is open, and that answer stands for the
// name from then on.
struct standard_streams {
  report_answer output = report_answer::no;
  report_answer error = report_answer::no;
  // Both are one regular file, perhaps through two open descriptions,
  // each with an offset of its own.
  bool error_is_output = false;
};

standard_streams look_at_standard_streams();

// Answers the command line. Help or version: writes the text to standard
// output and returns 0, or tells why it could not and returns 1; when
// standard output is the report and another run holds its claim, writes
// nothing and returns 1. A usage error: tells what was not understood and
// returns 2. Reads nothing, and never writes into a live report.
int answer_request(const command_line& line, const standard_streams& streams);

// Writes the prompt, unless standard output is or may be the report; then
// reads standard input in blocks up to the first byte that is not white
// space, and returns it; returns '\0' when input ends or cannot be read
// first.
// The rest of the block that held the answer is dropped unseen; nothing
// after that block is read.
char ask_output_mode(const standard_streams& streams);

int run_console_mode(scoreboard& board, const standard_streams& streams);

// Opens the output file in the current folder, creating it if need be,
// and claims it; when either fails, or another live run of the program
// (or another program) holds it, tells why and returns 1 at once, before
// any banner, with the file as it was. Then shows the banner and only
// then empties the file, so that a run whose reader has gone by its banner
// leaves an old report as it was; a failure to empty is told after the
// banner. When standard output is, or may be, that file itself, the banner
// and the marks are left out. At every thousandth round it asks whether
// the file was deleted, and then stops: a deleted file would fill the disk
// unseen. A question the system cannot answer there never stops play.
int run_file_mode(scoreboard& board, const standard_streams& streams);

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_DRIVER_H_
