// SPDX-License-Identifier: MIT
// What the run knows of standard output and standard error, and the two
// rules for what may be written through each: the program's own text on
// standard output, and the line that tells why the run stops.
//
// The facts are asked of the system at start, before anything is written,
// and again when play starts and at the stop; asking creates nothing. The
// rules are pure functions of the facts, so every path that writes gets
// the same answer, and a test can try them over every combination.
// HACKING.md gives the order of promises they keep, and why.
#ifndef CYCLOTHROW_DRIVER_STREAMS_H_
#define CYCLOTHROW_DRIVER_STREAMS_H_

#include <cstdint>

#include "platform/platform.h"

namespace cyclothrow {

using platform::answer;

struct stream_facts {
  // `cannot_tell` when the descriptor cannot be asked; `error` says why.
  answer open = answer::no;
  platform::stream_description kind;
  // Whether it is the regular file that the report's name leads to in the
  // current folder (or, once the report is open, that very file).
  answer report = answer::no;
  // Whether a live run of the program holds the file now, whatever name
  // reached it; and whether that run is this one, by its claim on the
  // file it plays into (then `live` is no).
  answer live = answer::no;
  bool claimed = false;
  // The reason behind the first `cannot_tell` above, for the line.
  int error = 0;
};

struct standard_streams {
  stream_facts output;
  stream_facts error;
  // Both are one regular file, and whether through one open description
  // (`2>&1`, one offset) or two.
  bool one_file = false;
  bool one_description = false;
  // The run has its report open, and `report` answers for that file.
  bool report_open = false;
};

standard_streams look_at_standard_streams();

// Once the report is open on `report`, what each stream is: the open file
// answers for the name from then on.
void refine_by_report(standard_streams& streams, platform::descriptor report);

// Asks again whether another run holds either stream's file: a run may
// wait for its answer, or play, for hours. A file this run claimed is not
// asked.
void look_again_for_live_runs(standard_streams& streams);

// As play starts: asks again, as look_again_for_live_runs does, then
// claims standard output's file, when it is a regular file other than the
// report, for the run that plays into it, so that later runs see it live;
// when another run holds it, it is `live`, and when the claim fails for
// another reason, it may be. Another program's lock, or a file system or
// handle that keeps none, leaves it unclaimed and free.
void claim_standard_output(standard_streams& streams);

// What the program writes on standard output: console mode's rounds; the
// answer to the command line, which the user asked for (the help, the
// version); or the dialogue of a run (the prompt, the banner, the marks).
enum class output_text { rounds, answer, dialogue };

// Whether standard output may take `text`: never a file that a live run
// holds or may hold; nor, for the dialogue, one that is or may be the
// report.
bool output_may_take(const standard_streams& streams, output_text text);

// Where a write through a stream of a regular file would land, asked just
// before the line is written.
enum class position { at_end, before_end, unknown };
struct stream_positions {
  position output = position::unknown;
  position error = position::unknown;
};
stream_positions look_at_positions(const standard_streams& streams);

// What the run has done with its report by the time it stops.
struct report_state {
  // Claimed and emptied: what it holds from then on is the run's own.
  bool owned = false;
  bool deleted = false;
};

// Where the line that tells why the run stops goes: the first place that
// keeps every promise, other than `failed`, the place whose write of the
// line has already failed (nowhere at the first try).
enum class line_place { nowhere, standard_error, standard_output, report };
line_place stop_line_place(const standard_streams& streams, report_state report, stream_positions positions,
                           line_place failed);

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_STREAMS_H_
