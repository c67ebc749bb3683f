// SPDX-License-Identifier: MIT
#include "driver/streams.h"

#include <cstdint>

#include "driver/names.h"

namespace cyclothrow {
namespace {

stream_facts look_at(platform::descriptor fd) {
  stream_facts facts;
  facts.open = platform::describe_stream(fd, &facts.kind) == 0;
  if (!facts.open || !facts.kind.regular_file) {
    return facts;
  }
  bool same = false;
  if (const int result = platform::same_file(output_file_name, fd, &same); result != 0) {
    facts.report = report_answer::cannot_tell;
  } else if (same) {
    facts.report = report_answer::yes;
  }
  // A query that fails shows no holder: the run plays rather than not.
  // The name helps where the descriptor cannot be asked (Windows), but
  // only when it leads to this stream's file.
  const char* const name = facts.report == report_answer::no ? nullptr : output_file_name;
  facts.live = platform::claim_holder(name, fd) == platform::claimed_by_another_run;
  return facts;
}

// A stream that cannot be shown to be another file than the open report
// is taken for it.
report_answer is_report(platform::descriptor report, platform::descriptor fd) {
  bool same = false;
  if (platform::same_file(report, fd, &same) != 0) {
    return report_answer::cannot_tell;
  }
  return same ? report_answer::yes : report_answer::no;
}

// Whether standard output, on one file with standard error, stands
// further on than standard error: what it wrote is then where the file
// ends, and a line through standard error would land over it.
bool output_further_on() {
  std::int64_t output = 0;
  std::int64_t error = 0;
  return platform::offset_of(platform::standard_output, &output) == 0 &&
         platform::offset_of(platform::standard_error, &error) == 0 && output > error;
}

}  // namespace

standard_streams look_at_standard_streams() {
  standard_streams streams;
  streams.output = look_at(platform::standard_output);
  streams.error = look_at(platform::standard_error);
  static_cast<void>(platform::same_file(platform::standard_output, platform::standard_error, &streams.error_is_output));
  return streams;
}

void refine_by_report(standard_streams& streams, platform::descriptor report) {
  if (streams.output.kind.regular_file) {
    streams.output.report = is_report(report, platform::standard_output);
  }
  if (streams.error.kind.regular_file) {
    streams.error.report = is_report(report, platform::standard_error);
  }
}

bool output_may_take(const standard_streams& streams, output_text text) {
  return !streams.output.live && (text != output_text::dialogue || streams.output.report == report_answer::no);
}

line_route stop_line_route(const standard_streams& streams, report_state report) {
  // A person reads a terminal: it takes the line when nothing safer can.
  // A pipe or a file on standard output is data for its reader, and never
  // does.
  const line_place terminal =
      streams.output.open && streams.output.kind.terminal ? line_place::standard_output : line_place::nowhere;
  const stream_facts& error = streams.error;
  if (error.report == report_answer::yes && report.owned && !report.deleted) {
    // The report's own end, after its last whole round, once it is the
    // run's.
    return {line_place::report, terminal};
  }
  // An old report, another run's live one, or a file that may be either
  // gets nothing; a closed stream can take nothing.
  if (error.report != report_answer::no || error.live || !error.open) {
    return {terminal, line_place::nowhere};
  }
  if (!streams.error_is_output) {
    return {line_place::standard_error, terminal};
  }
  // One file through both: the line goes after what was written there.
  // Appending, standard error lands at the end whatever the offsets say;
  // else through standard output when it stands further on and can write.
  if (!error.kind.appends && !streams.output.kind.read_only && output_further_on()) {
    return {line_place::standard_output, line_place::standard_error};
  }
  return {line_place::standard_error, line_place::standard_output};
}

}  // namespace cyclothrow
