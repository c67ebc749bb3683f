// SPDX-License-Identifier: MIT
#include "stream/out_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

#include "memory_sink.h"

namespace cyclothrow {
namespace {

using testing::memory_sink;
using testing::open_memory_stream;

TEST(OutStream, WritesDecimalIntegersWithoutFill) {
  struct integer_case {
    std::int64_t value;
    const char* text;
  };
  const integer_case cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {10, "10"},
      {2147483647, "2147483647"},
      {2147483648, "2147483648"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const integer_case& c : cases) {
    memory_sink sink;
    out_stream out;
    open_memory_stream(out, sink);
    put(out, c.value);
    flush(out);
    EXPECT_EQ(sink.text(), c.text) << c.value;
  }
}

TEST(OutStream, EachLineEndHandsEverythingSoFarToTheSinkOnce) {
  memory_sink sink;
  out_stream out;
  open_memory_stream(out, sink);
  put(out, std::string_view("ab"));
  put(out, 'c');
  EXPECT_TRUE(sink.flushes.empty()) << "nothing leaves before a line end";
  EXPECT_TRUE(end_line(out));
  EXPECT_TRUE(end_line(out));
  ASSERT_EQ(sink.flushes.size(), 2U);
  EXPECT_EQ(sink.flushes[0], "abc\n");
  EXPECT_EQ(sink.flushes[1], "\n");
  EXPECT_TRUE(flush(out)) << "an empty flush succeeds";
  EXPECT_EQ(sink.flushes.size(), 2U) << "and calls no sink";
}

TEST(OutStream, FullBufferAndLongTextGoOutWithoutLoss) {
  memory_sink sink;
  out_stream out;
  open_memory_stream(out, sink);
  const std::string filler(out_stream_capacity - 1, 'x');
  put(out, filler);
  put(out, 'y');
  put(out, 'z');  // no room left: the full buffer goes first
  const std::string huge(out_stream_capacity * 2 + 3, 'h');
  put(out, huge);
  end_line(out);
  EXPECT_EQ(sink.text(), filler + "yz" + huge + "\n");
}

// A stream on `sink`, which fails with `failure` from its flush number
// `fail_from` on.
void open_failing_stream(out_stream& out, memory_sink& sink, std::size_t fail_from, int failure) {
  sink.fail_from = fail_from;
  sink.failure = failure;
  open_memory_stream(out, sink);
}

TEST(OutStream, FirstFailureIsKeptAndLaterBytesAreDropped) {
  memory_sink sink;
  out_stream out;
  open_failing_stream(out, sink, 1, ENOSPC);
  put(out, std::string_view("kept"));
  EXPECT_TRUE(end_line(out));
  put(out, std::string_view("lost"));
  EXPECT_FALSE(end_line(out));
  EXPECT_EQ(out.error, ENOSPC);

  sink.fail_from = static_cast<std::size_t>(-1);  // the sink would take bytes again
  put(out, std::int64_t{42});
  put(out, 'c');
  EXPECT_FALSE(end_line(out));
  EXPECT_EQ(out.error, ENOSPC);
  EXPECT_EQ(sink.text(), "kept\n");
}

// The longest count must fit however full the buffer is: from plenty of
// room down to none at all.
TEST(OutStream, TheLongestCountFitsIntoANearlyFullBuffer) {
  const std::int64_t longest = std::numeric_limits<std::int64_t>::min();
  for (std::size_t left = 0; left <= 24; ++left) {
    memory_sink sink;
    out_stream out;
    open_memory_stream(out, sink);
    const std::string filler(out_stream_capacity - left, 'x');
    put(out, filler);
    put(out, longest);
    end_line(out);
    EXPECT_EQ(sink.text(), filler + "-9223372036854775808\n") << left << " bytes left";
  }
}

// A text longer than what is left of the buffer, but not than the buffer,
// goes out after what came before it, whole.
TEST(OutStream, TextLongerThanWhatIsLeftKeepsItsPlace) {
  for (const std::size_t before : {std::size_t{1}, out_stream_capacity / 2, out_stream_capacity - 1}) {
    memory_sink sink;
    out_stream out;
    open_memory_stream(out, sink);
    const std::string head(before, 'a');
    const std::string text(out_stream_capacity - before + 1, 'b');
    put(out, head);
    put(out, text);
    end_line(out);
    EXPECT_EQ(sink.text(), head + text + "\n") << before << " bytes before";
  }
}

// After a failed write nothing more reaches the sink, texts longer than
// the buffer included, and no put runs past the buffer: from every fill
// level the failed stream can be left at, each kind of put, many times.
TEST(OutStream, AFailedStreamTakesNothingMoreAndStaysInItsBuffer) {
  const std::string huge(out_stream_capacity * 3, 'h');
  for (std::size_t fill = 0; fill <= out_stream_capacity; ++fill) {
    memory_sink sink;
    out_stream out;
    open_failing_stream(out, sink, 0, EIO);
    put(out, 'x');
    ASSERT_FALSE(end_line(out));
    const std::size_t calls_after_failure = sink.calls;
    put(out, std::string(fill, 'f'));
    for (int i = 0; i < 3; ++i) {
      put(out, 'c');
      ASSERT_LE(out.size, out_stream_capacity) << fill << " bytes filled, a character";
      put(out, std::numeric_limits<std::int64_t>::min());
      ASSERT_LE(out.size, out_stream_capacity) << fill << " bytes filled, a number";
      put(out, std::string_view("Player 1 throws..."));
      ASSERT_LE(out.size, out_stream_capacity) << fill << " bytes filled, a text";
      put(out, huge);
      ASSERT_LE(out.size, out_stream_capacity) << fill << " bytes filled, a long text";
    }
    EXPECT_FALSE(end_line(out));
    EXPECT_EQ(sink.calls, calls_after_failure) << fill << " bytes filled";
    EXPECT_EQ(out.error, EIO);
    EXPECT_TRUE(sink.flushes.empty());
  }
}

}  // namespace
}  // namespace cyclothrow
