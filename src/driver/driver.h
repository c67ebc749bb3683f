// SPDX-License-Identifier: MIT
// The program's start-up dialogue and its two endless run modes, playing
// on the scoreboard that main makes.
//
// Console mode writes every round to standard output; file mode writes
// every round to the output file and a mark to standard output every
// `progress_interval` rounds. Neither returns while play goes on: each
// returns the exit status after the line that tells why it stopped. What
// standard output may take and where that line goes are streams.h's rules.
// A failed write of the report stops the run, a regular file cut back
// first to its last whole round; a failed prompt, banner or mark does not,
// unless standard output's reader has gone, which ends the run there.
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

// Writes the prompt where standard output may take the dialogue, then
// reads standard input in blocks up to the first byte that is not white
// space and returns it, or '\0' when input ends or fails first. The rest
// of that block is dropped unseen; nothing after it is read.
char ask_output_mode(const standard_streams& streams);

// Plays every round onto standard output until a write fails; refuses at
// once, with status 1, when standard output is a file that another run
// holds or may hold, as the two runs' rounds would mix.
int run_console_mode(scoreboard& board, const standard_streams& streams);

// Opens and claims the output file in the current folder, creating it if
// need be; when that fails, or another run or program holds it, tells why
// and returns 1 before the banner, with the file as it was. Then shows the
// banner, empties the file and plays, until a write fails or, at a mark,
// the file is found deleted.
int run_file_mode(scoreboard& board, const standard_streams& streams);

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_DRIVER_H_
