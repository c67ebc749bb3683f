// SPDX-License-Identifier: MIT
// A small buffered text output stream with ostream's few operations that
// the program uses: text, signed decimal integers, single characters, and a
// line end that writes a line feed and then flushes.
//
// Bytes collect in a fixed buffer inside the stream and go to its sink in
// one call per flush, so a flush at each line end costs one write; text
// longer than the whole buffer goes to the sink in a call of its own, after
// what was buffered before it. The stream never allocates. The first
// failing sink call puts it in a failed state: it keeps the reason in
// `error` and drops every later byte; the owner decides what to do.
//
// The operations are inline because they run a dozen times per round: with
// the text known at compile time, a put is a bounds check and a few moves.
#ifndef CYCLOTHROW_STREAM_OUT_STREAM_H_
#define CYCLOTHROW_STREAM_OUT_STREAM_H_

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace cyclothrow {

// Takes `size` bytes at `data`; returns 0 when all of them were taken, or
// an errno value when they could not be.
using sink_function = int (*)(void* context, const char* data, std::size_t size);

// Large enough for many rounds; a flush at every line end keeps it nearly
// empty.
inline constexpr std::size_t out_stream_capacity = 4096;

struct out_stream {
  sink_function sink = nullptr;
  void* context = nullptr;
  int error = 0;  // 0 while good, else the reason of the first failed flush
  std::size_t size = 0;
  char buffer[out_stream_capacity] = {};
};

// Points the stream at a sink; the stream starts empty and good.
void open_stream(out_stream& out, sink_function sink, void* context);

// Hands the buffered bytes to the sink, or drops them if the stream has
// failed. Returns false if the stream is, or now becomes, failed.
bool flush(out_stream& out);

// Text that does not fit in what is left of the buffer.
void put_overflowing_text(out_stream& out, std::string_view text);

inline void put(out_stream& out, std::string_view text) {
  if (text.size() > out_stream_capacity - out.size) {
    put_overflowing_text(out, text);
    return;
  }
  std::memcpy(out.buffer + out.size, text.data(), text.size());
  out.size += text.size();
}

inline void put(out_stream& out, char c) {
  if (out.size == out_stream_capacity) {
    flush(out);
  }
  out.buffer[out.size++] = c;
}

// Decimal, with a leading '-' when negative, no fill and no grouping.
// Forced inline: a win writes two counts, and left to itself the compiler
// makes this a call that costs a fifth of the conversion.
[[gnu::always_inline]] inline void put(out_stream& out, std::int64_t value) {
  constexpr std::size_t longest = 20;  // "-9223372036854775808"
  if (out_stream_capacity - out.size < longest) {
    flush(out);
  }
  // With room for the longest number, to_chars cannot fail.
  const std::to_chars_result written = std::to_chars(out.buffer + out.size, out.buffer + out_stream_capacity, value);
  out.size = static_cast<std::size_t>(written.ptr - out.buffer);
}

// Writes a line feed, then flushes.
inline bool end_line(out_stream& out) {
  put(out, '\n');
  return flush(out);
}

}  // namespace cyclothrow

#endif  // CYCLOTHROW_STREAM_OUT_STREAM_H_
