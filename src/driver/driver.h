// SPDX-License-Identifier: MIT
// The program's start-up dialogue and its two endless run modes.
//
// The driver borrows the scoreboard that main makes, for the whole run,
// and hands it to the round engine once per round. Console mode writes
// every round to standard output; file mode writes every round to the
// output file and a progress mark to standard output every
// `progress_interval` rounds. Neither mode returns while play goes on:
// they return only when they cannot go on, after one line that tells why,
// with the exit status for the process. Where that line goes, and
// whether standard output may take the program's own text, is decided by
// the rules in streams.h from what the run knows; the users' promise is
// in README.md and the manual.
//
// A failed write of the round report stops the program; in file mode a
// regular file is first cut back to the end of its last whole round. A
// failed write of the prompt, the banner or a mark does not stop it,
// except when standard output's reader has gone (EPIPE, or EIO from a
// terminal that has hung up): then the process ends at that write, from
// any of these functions, by SIGPIPE when a pipe's reader went and the
// program inherited it at its default, else with status 1 after the line.
#ifndef CYCLOTHROW_DRIVER_DRIVER_H_
#define CYCLOTHROW_DRIVER_DRIVER_H_

#include "driver/request.h"
#include "driver/streams.h"
#include "round/round.h"

namespace cyclothrow {

// Answers the command line. Help or version: writes the text to standard
// output and returns 0, or tells why it could not and returns 1; when
// standard output is a file that another run holds or may hold, writes
// nothing there and returns 1. A usage error: tells what was not
// understood and returns 2. Reads nothing, and never writes into a live
// report.
int answer_request(const command_line& line, const standard_streams& streams);

// Writes the prompt, unless standard output is or may be the report, or a
// live run's file; then reads standard input in blocks up to the first
// byte that is not white space, and returns it; returns '\0' when input
// ends or cannot be read first. The rest of the block that held the answer is dropped unseen; nothing
// after that block is read.
char ask_output_mode(const standard_streams& streams);

// Plays every round onto standard output until a write fails; refuses at
// once, with status 1, when standard output is a file that another run
// holds or may hold, as the two runs' rounds would mix.
int run_console_mode(scoreboard& board, const standard_streams& streams);

// Opens the output file in the current folder, creating it if need be,
// and claims it; when either fails, or another run (or another program)
// holds it, tells why and returns 1 at once, before any banner, with the
// file as it was. Then shows the banner and only then empties the file,
// so that a run whose reader has gone by its banner leaves an old report
// as it was. The banner and the marks are left out where standard output
// is, or may be, the report or another run's file. Every thousandth round
// it asks whether the file was deleted, and then stops: a deleted file
// would fill the disk unseen.
int run_file_mode(scoreboard& board, const standard_streams& streams);

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_DRIVER_H_
