// SPDX-License-Identifier: MIT
// What the run knows of standard output and standard error, and the rules
// for what may be written through each: the program's own text on
// standard output, and the line that tells why the run stops.
//
// The facts are asked of the system once, at start, before anything is
// written, and create nothing; file mode refines whether a stream is the
// report once the report is open. The rules then only read the facts
// (and, for two descriptions of one file, where each stands), so every
// path that writes asks the same question and gets the same answer.
// When promises meet, the higher one wins: the rounds exact and nothing
// over data or into a live report; then no failure without its line where
// a user can read it; then no healthy run stopped; then a deleted report
// noticed.
#ifndef CYCLOTHROW_DRIVER_STREAMS_H_
#define CYCLOTHROW_DRIVER_STREAMS_H_

#include "platform/platform.h"

namespace cyclothrow {

// Whether a stream is the regular file that the report's name leads to in
// the current folder, or whether that cannot be told (the name cannot be
// looked up in a folder that may not be searched).
enum class report_answer { no, yes, cannot_tell };

struct stream_facts {
  // False when the descriptor is closed.
  bool open = false;
  platform::stream_description kind;
  report_answer report = report_answer::no;
  // A run of the program holds the file now: it is another run's live
  // report, whatever name reached it.
  bool live = false;
};

struct standard_streams {
  stream_facts output;
  stream_facts error;
  // Both are one regular file, perhaps through two open descriptions,
  // each with an offset of its own.
  bool error_is_output = false;
};

standard_streams look_at_standard_streams();

// Once the report is open on `report`, what each stream is: the open file
// answers for the name from then on.
void refine_by_report(standard_streams& streams, platform::descriptor report);

// What the program writes on standard output: console mode's rounds; the
// answer to the command line, which the user asked for (the help, the
// version); or the dialogue of a run (the prompt, the banner, the marks).
enum class output_text { rounds, answer, dialogue };

// Whether standard output may take `text`: never a file that a live run
// holds, where it would mix with that run's rounds; nor, for the
// dialogue, one that is or may be the report.
bool output_may_take(const standard_streams& streams, output_text text);

// Where the line that tells why the run stops may go, in the order to
// try: a second place is tried once when a write through the first fails.
enum class line_place { nowhere, standard_error, standard_output, report };
struct line_route {
  line_place first = line_place::nowhere;
  line_place second = line_place::nowhere;
};

// What the run has done with its report by the time it stops.
struct report_state {
  // Claimed and emptied: what it holds from then on is the run's own.
  bool owned = false;
  bool deleted = false;
};

line_route stop_line_route(const standard_streams& streams, report_state report);

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_STREAMS_H_
