// SPDX-License-Identifier: MIT
#include "driver/streams.h"

#include <cerrno>
#include <cstdint>

#include "driver/names.h"

namespace cyclothrow {
namespace {

// What a claim's answer says of whether another run holds the file.
// Another program's lock is no run's; a question that fails means the
// file may be live.
void take_holder(stream_facts& facts, int holder) {
  if (holder == platform::claimed_by_another_run) {
    facts.live = answer::yes;
  } else if (holder == 0 || holder == platform::locked_by_another_program ||
             holder == platform::in_use_by_another_program) {
    facts.live = answer::no;
  } else {
    facts.live = answer::cannot_tell;
    facts.error = holder;
  }
}

// Whether another run holds the file on `fd`.
void ask_whether_live(stream_facts& facts, platform::descriptor fd) {
  // The name helps where the descriptor cannot be asked (Windows), but
  // only when it leads to this stream's file.
  const char* const name = facts.report == answer::no ? nullptr : output_file_name;
  take_holder(facts, platform::claim_holder(name, fd));
}

stream_facts look_at(platform::descriptor fd) {
  stream_facts facts;
  if (const int result = platform::describe_stream(fd, &facts.kind); result != 0) {
    // Only a closed descriptor is known to lead nowhere.
    facts.error = result;
    if (result != EBADF) {
      facts.open = facts.report = facts.live = answer::cannot_tell;
    }
    return facts;
  }
  facts.open = answer::yes;
  if (!facts.kind.regular_file) {
    return facts;
  }
  bool same = false;
  if (const int result = platform::same_file(output_file_name, fd, &same); result != 0) {
    facts.report = answer::cannot_tell;
    facts.error = result;
  } else if (same) {
    facts.report = answer::yes;
  }
  ask_whether_live(facts, fd);
  return facts;
}

bool open_file(const stream_facts& facts) { return facts.open == answer::yes && facts.kind.regular_file; }

// A stream that cannot be shown to be another file than the open report
// is taken for it.
void refine(stream_facts& facts, platform::descriptor fd, platform::descriptor report) {
  if (!open_file(facts)) {
    return;
  }
  bool same = false;
  if (const int result = platform::same_file(report, fd, &same); result != 0) {
    facts.report = answer::cannot_tell;
    facts.error = result;
  } else {
    facts.report = same ? answer::yes : answer::no;
  }
}

void look_again(stream_facts& facts, platform::descriptor fd, bool this_runs) {
  // The run's own report, or a file it claimed, is no other run's: asked
  // through another description (or, on Windows, by taking the lock), its
  // own lock would look like one.
  if (open_file(facts) && !this_runs) {
    ask_whether_live(facts, fd);
  }
}

position position_of(const stream_facts& facts, platform::descriptor fd) {
  std::int64_t offset = 0;
  std::int64_t size = 0;
  if (!open_file(facts) || platform::offset_of(fd, &offset) != 0 || platform::size_of(fd, &size) != 0) {
    return position::unknown;
  }
  return offset >= size ? position::at_end : position::before_end;
}

// Whether a write of the line through a stream lands where a person can
// read it: in no report, in no file another run may be writing, and, in
// a file, after all it holds. `continues_output` says that it writes at
// standard output's own offset, through standard output's description.
bool takes_the_line(const stream_facts& facts, position at, bool continues_output) {
  if (facts.open != answer::yes || facts.live != answer::no) {
    return false;
  }
  if (!facts.kind.regular_file) {
    return true;
  }
  return facts.report == answer::no && !facts.kind.read_only &&
         (facts.kind.appends == answer::yes || at == position::at_end || continues_output);
}

}  // namespace

standard_streams look_at_standard_streams() {
  standard_streams streams;
  streams.output = look_at(platform::standard_output);
  streams.error = look_at(platform::standard_error);
  if (open_file(streams.output) && open_file(streams.error)) {
    static_cast<void>(platform::same_file(platform::standard_output, platform::standard_error, &streams.one_file));
    if (streams.one_file) {
      static_cast<void>(
          platform::same_description(platform::standard_output, platform::standard_error, &streams.one_description));
    }
  }
  return streams;
}

void refine_by_report(standard_streams& streams, platform::descriptor report) {
  streams.report_open = true;
  refine(streams.output, platform::standard_output, report);
  refine(streams.error, platform::standard_error, report);
}

void look_again_for_live_runs(standard_streams& streams) {
  const auto own = [&streams](const stream_facts& facts) {
    return (streams.report_open && facts.report == answer::yes) || facts.claimed;
  };
  look_again(streams.output, platform::standard_output, own(streams.output));
  look_again(streams.error, platform::standard_error, own(streams.error) || (streams.one_file && own(streams.output)));
}

void claim_standard_output(standard_streams& streams) {
  // A run may have begun on either file while this one waited.
  look_again_for_live_runs(streams);
  stream_facts& output = streams.output;
  // The report's own claim is the run's one claim on that file.
  if (!open_file(output) || (streams.report_open && output.report != answer::no) || output.live != answer::no) {
    return;
  }
  const int result = platform::claim_stream(platform::standard_output);
  take_holder(output, result);
  output.claimed = result == 0;
}

bool output_may_take(const standard_streams& streams, output_text text) {
  return streams.output.live == answer::no && (text != output_text::dialogue || streams.output.report == answer::no);
}

stream_positions look_at_positions(const standard_streams& streams) {
  return {position_of(streams.output, platform::standard_output), position_of(streams.error, platform::standard_error)};
}

line_place stop_line_place(const standard_streams& streams, report_state report, stream_positions positions,
                           line_place failed) {
  // The report's own end, after its last whole round, once it is the
  // run's.
  const bool report_takes = streams.error.report == answer::yes && report.owned && !report.deleted;
  const bool error_takes = takes_the_line(streams.error, positions.error, streams.one_description);
  // Standard output takes the line only where it goes anyway, into the one
  // file both streams lead to; or where it is a terminal, which a person
  // reads. Anything else there (a pipe, a socket, a device, another file)
  // is data for whatever reads it.
  const bool output_takes = (streams.one_file && takes_the_line(streams.output, positions.output, false)) ||
                            (streams.output.open == answer::yes && streams.output.kind.terminal);
  const struct {
    line_place place;
    bool takes;
  } in_order[] = {{line_place::report, report_takes},
                  {line_place::standard_error, error_takes},
                  {line_place::standard_output, output_takes}};
  for (const auto& candidate : in_order) {
    if (candidate.takes && candidate.place != failed) {
      return candidate.place;
    }
  }
  return line_place::nowhere;
}

}  // namespace cyclothrow
