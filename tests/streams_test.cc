// SPDX-License-Identifier: MIT
// The rules for what may go through standard output and standard error,
// tried over every combination of the facts they read. Each answer is
// held to the promises, written once below as where a write would land,
// not to an answer written out per case.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver/streams.h"

namespace cyclothrow {
namespace {

using platform::answer;

constexpr answer answers[] = {answer::no, answer::yes, answer::cannot_tell};
constexpr position positions[] = {position::at_end, position::before_end, position::unknown};

struct stream_case {
  stream_facts facts;
  position at = position::unknown;
};

// Every stream the rules can meet: closed, not to be asked, a terminal,
// a pipe or device, and a regular file in every way it can be opened and
// stand.
std::vector<stream_case> every_stream() {
  std::vector<stream_case> cases;
  stream_case closed;
  cases.push_back(closed);
  stream_case unknown;
  unknown.facts.open = unknown.facts.report = unknown.facts.live = answer::cannot_tell;
  cases.push_back(unknown);
  stream_case terminal;
  terminal.facts.open = answer::yes;
  terminal.facts.kind.terminal = true;
  cases.push_back(terminal);
  stream_case pipe;
  pipe.facts.open = answer::yes;
  cases.push_back(pipe);
  for (const answer appends : answers) {
    for (const bool read_only : {false, true}) {
      for (const answer report : answers) {
        for (const answer live : answers) {
          for (const position at : positions) {
            stream_case file;
            file.facts.open = answer::yes;
            file.facts.kind.regular_file = true;
            file.facts.kind.appends = appends;
            file.facts.kind.read_only = read_only;
            file.facts.report = report;
            file.facts.live = live;
            file.at = at;
            cases.push_back(file);
          }
        }
      }
    }
  }
  return cases;
}

bool regular(const stream_facts& facts) { return facts.open == answer::yes && facts.kind.regular_file; }

// Where a write through a stream lands.
enum class landing { read, after_data, over_data, in_a_report, in_a_live_file, fails, in_someone_elses_data };

landing through_stream(const stream_facts& facts, position at, bool shares_outputs_offset) {
  if (facts.open != answer::yes || facts.kind.read_only) {
    return landing::fails;
  }
  if (facts.live != answer::no) {
    return landing::in_a_live_file;
  }
  if (!facts.kind.regular_file) {
    return landing::read;
  }
  if (facts.report != answer::no) {
    return landing::in_a_report;
  }
  // Through standard output's own offset the line continues what standard
  // output writes there, as the user redirected it.
  const bool at_the_end = facts.kind.appends == answer::yes || at == position::at_end || shares_outputs_offset;
  return at_the_end ? landing::after_data : landing::over_data;
}

struct setup {
  standard_streams streams;
  stream_positions at;
  report_state report;
};

landing where_it_lands(const setup& s, line_place place) {
  switch (place) {
    case line_place::nowhere:
      return landing::fails;
    case line_place::report:
      // The run's own report, at its end, after its last whole round.
      if (s.streams.error.report != answer::yes || !s.report.owned) {
        return landing::in_a_report;
      }
      return s.report.deleted ? landing::fails : landing::after_data;
    case line_place::standard_error:
      return through_stream(s.streams.error, s.at.error, s.streams.one_description);
    case line_place::standard_output:
      if (s.streams.output.open == answer::yes && s.streams.output.kind.terminal) {
        return landing::read;
      }
      // A stream of data for its reader takes no line, unless it is the one
      // file that standard error leads to too.
      if (!s.streams.one_file) {
        return s.streams.output.open == answer::yes ? landing::in_someone_elses_data : landing::fails;
      }
      return through_stream(s.streams.output, s.at.output, false);
  }
  return landing::fails;
}

bool kept(landing l) { return l == landing::read || l == landing::after_data; }

std::string describe(const stream_facts& f, position at) {
  std::ostringstream text;
  text << "open " << static_cast<int>(f.open) << " file " << f.kind.regular_file << " terminal " << f.kind.terminal
       << " appends " << static_cast<int>(f.kind.appends) << " read-only " << f.kind.read_only << " report "
       << static_cast<int>(f.report) << " live " << static_cast<int>(f.live) << " at " << static_cast<int>(at);
  return text.str();
}

std::string describe(const setup& s, line_place failed) {
  std::ostringstream text;
  text << "output {" << describe(s.streams.output, s.at.output) << "} error {" << describe(s.streams.error, s.at.error)
       << "} one file " << s.streams.one_file << " one description " << s.streams.one_description << " owned "
       << s.report.owned << " deleted " << s.report.deleted << " failed " << static_cast<int>(failed);
  return text.str();
}

// Calls `check` with every setup a run can meet. Left out, by rule: one
// file is two regular files that share their answers, and one description
// is one file with one offset.
template <typename check_setup>
void for_every_setup(check_setup check) {
  const std::vector<stream_case> streams = every_stream();
  for (const stream_case& output : streams) {
    for (const stream_case& error : streams) {
      for (const bool one_file : {false, true}) {
        for (const bool one_description : {false, true}) {
          if ((one_description && !one_file) ||
              (one_file && (!regular(output.facts) || !regular(error.facts) ||
                            output.facts.report != error.facts.report || output.facts.live != error.facts.live)) ||
              (one_description && output.at != error.at)) {
            continue;
          }
          for (const report_state report :
               {report_state{false, false}, report_state{true, false}, report_state{true, true}}) {
            setup s;
            s.streams.output = output.facts;
            s.streams.error = error.facts;
            s.streams.one_file = one_file;
            s.streams.one_description = one_description;
            s.at = {output.at, error.at};
            s.report = report;
            check(s);
          }
        }
      }
    }
  }
}

constexpr line_place places[] = {line_place::report, line_place::standard_error, line_place::standard_output};

TEST(StopLine, GoesOnlyWhereItLandsAfterTheDataAndWhereverSuchAPlaceIsLeft) {
  for_every_setup([&](const setup& s) {
    for (const line_place failed :
         {line_place::nowhere, line_place::report, line_place::standard_error, line_place::standard_output}) {
      const line_place chosen = stop_line_place(s.streams, s.report, s.at, failed);
      if (chosen != line_place::nowhere) {
        ASSERT_NE(chosen, failed) << describe(s, failed);
        ASSERT_TRUE(kept(where_it_lands(s, chosen)))
            << "lands " << static_cast<int>(where_it_lands(s, chosen)) << " through " << static_cast<int>(chosen)
            << ": " << describe(s, failed);
        continue;
      }
      for (const line_place place : places) {
        ASSERT_FALSE(place != failed && kept(where_it_lands(s, place)))
            << "left out where " << static_cast<int>(place) << " would take it: " << describe(s, failed);
      }
    }
  });
}

TEST(StandardOutput, TakesTheProgramsTextExactlyWhereItLandsInNoLiveFileNorTheDialogueInAReport) {
  for_every_setup([](const setup& s) {
    const stream_facts& output = s.streams.output;
    for (const output_text text : {output_text::rounds, output_text::answer, output_text::dialogue}) {
      // The help and the version were asked for, even into an old report;
      // the prompt, the banner and the marks were not.
      const bool harms = output.live != answer::no || (text == output_text::dialogue && output.report != answer::no);
      ASSERT_EQ(output_may_take(s.streams, text), !harms)
          << "text " << static_cast<int>(text) << ": " << describe(output, s.at.output);
    }
  });
}

}  // namespace
}  // namespace cyclothrow
