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
// error, the report's own end, or nowhere, so that it never lands in a
// report the run does not own) is the users' promise, in README.md and
// the manual; `standard_streams` and the file mode below carry it out.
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

#include "driver/request.h"
#include "round/round.h"

namespace cyclothrow {

inline constexpr unsigned random_seed = 577;
inline constexpr std::int64_t progress_interval = 1000;
inline constexpr char output_file_name[] = "Cyclothrowoutput.out";
inline constexpr unsigned output_file_permissions = 0664;

// Whether standard output and standard error are, at start, the regular
// file that `output_file_name` names in the current folder: a report
// that a live run may be writing now. Asked once, before anything is
// written, and creates nothing.
struct standard_streams {
  bool output_is_report = false;
  bool error_is_report = false;
};

standard_streams look_at_standard_streams();

// Writes the help or the version text to standard output and returns 0,
// or tells why it could not and returns 1. Reads nothing, and touches no
// report.
int answer_request(request asked, const standard_streams& streams);

// Writes the prompt, unless standard output is the report; then reads
// standard input in blocks up to the first byte that is not white space,
// and returns it; returns '\0' when input ends or cannot be read first.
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
// banner. When standard output is that file itself, the banner and the
// marks are left out. At every thousandth round it asks whether the file
// was deleted, and then stops: a deleted file would fill the disk unseen.
int run_file_mode(scoreboard& board, const standard_streams& streams);

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_DRIVER_H_
