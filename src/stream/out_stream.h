// A small buffered text output stream with ostream's few operations that
// the program uses: text, signed decimal integers, single characters, and a
// line end that writes a line feed and then flushes.
//
// Bytes collect in a fixed buffer inside the stream and go to its sink in
// one call per flush, so a flush at each line end costs one write. The
// stream never allocates. The first failing sink call puts the stream in
// a failed state: it keeps the reason, drops every later byte, and the
// owner decides what to do by looking at `error`.
#ifndef CYCLOTHROW_STREAM_OUT_STREAM_H_
#define CYCLOTHROW_STREAM_OUT_STREAM_H_

#include <cstddef>
#include <cstdint>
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

// A sink that hands bytes to a platform descriptor; `context` points to
// the descriptor, an int that must outlive the stream.
int descriptor_sink(void* context, const char* data, std::size_t size);

void put(out_stream& out, std::string_view text);
void put(out_stream& out, char c);
// Decimal, with a leading '-' when negative, no fill and no grouping.
void put(out_stream& out, std::int64_t value);

// Hands the buffered bytes to the sink. Returns false if the stream is, or
// now becomes, failed.
bool flush(out_stream& out);

// Writes a line feed, then flushes.
inline bool end_line(out_stream& out) {
  put(out, '\n');
  return flush(out);
}

}  // namespace cyclothrow

#endif  // CYCLOTHROW_STREAM_OUT_STREAM_H_
