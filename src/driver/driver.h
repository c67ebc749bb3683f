// SPDX-License-Identifier: MIT
// The program's start-up dialogue and its two endless run modes.
//
// The driver owns the scoreboard for the whole run and hands it to the
// round engine once per round. Console mode writes every round to standard
// output; file mode writes every round to the output file and a progress
// mark to standard output every `progress_interval` rounds. Neither mode
// returns while play goes on: they return only when they cannot go on,
// after one line on standard error, with the exit status for the process.
// That line never lands inside the report: when standard error is the
// report, it goes after the report's last byte, whole, or is left out.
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

#include "round/round.h"

namespace cyclothrow {

inline constexpr unsigned random_seed = 577;
inline constexpr std::int64_t progress_interval = 1000;
inline constexpr char output_file_name[] = "Cyclothrowoutput.out";
inline constexpr unsigned output_file_permissions = 0664;

// Writes the prompt, unless standard output is the output file in the
// current folder (a live run may be writing it); then reads standard
// input in blocks up to the first byte that is not white space, and
// returns it; returns '\0' when input ends or cannot be read first. The
// rest of the block that held the answer is dropped unseen; nothing after
// that block is read.
char ask_output_mode();

int run_console_mode(scoreboard& board);

// Opens the output file in the current folder, creating it if need be,
// and claims it; when either fails, or another live run of the program
// (or another program) holds it, reports it and returns 1 at once, before
// any banner, with the file as it was. Then shows the banner and only
// then empties the file, so that a run whose reader has gone by its banner
// leaves an old report as it was; a failure to empty is reported after the
// banner. When standard output is that file itself, the banner and the
// marks are left out.
int run_file_mode(scoreboard& board);

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_DRIVER_H_
