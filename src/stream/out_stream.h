// A small buffered text output stream with ostream's few operations that
// the program uses: text, signed decimal integers, single characters, and a
// line end that writes a line feed and then flushes.
//
// Bytes collect in a fixed buffer inside the stream and go to its sink in
// one call per flush, so a flush at each line end costs one write. The
// stream never allocates. The first failing sink call puts the stream in
// a failed state: it keeps the reason, drops every later byte, and the
// owner decides what to do by looking at `error`.
//
// The operations are inline because they run a dozen times per round: with
// the text known at compile time, a put is a bounds check and a few moves.
#ifndef CYCLOTHROW_STREAM_OUT_STREAM_H_
#define CYCLOTHROW_STREAM_OUT_STREAM_H_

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

// A sink that hands bytes to a platform descriptor; `context` points to
// the descriptor, an int that must outlive the stream.
int descriptor_sink(void* context, const char* data, std::size_t size);

// Hands the buffered bytes to the sink, or drops them if the stream has
// failed. Returns false if the stream is, or now becomes, failed.
bool flush(out_stream& out);

// Text that does not fit in what is left of the buffer.
void put_long_text(out_stream& out, std::string_view text);

inline void put(out_stream& out, std::string_view text) {
  if (text.size() > out_stream_capacity - out.size) {
    put_long_text(out, text);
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

// "00" to "99": two digits per division halves the divisions.
inline constexpr char decimal_pairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// Decimal, with a leading '-' when negative, no fill and no grouping.
inline void put(out_stream& out, std::int64_t value) {
  constexpr std::size_t longest = 20;  // "-9223372036854775808"
  if (out_stream_capacity - out.size < longest) {
    flush(out);
  }
  // Digits are made from the right, ending at the middle of `digits`, and
  // then a fixed `longest` bytes are copied: the bytes past the number land
  // in free buffer space, and a fixed-size copy is a few moves where
  // counting the digits first would cost a loop.
  char digits[2 * longest];
  char* const end = digits + longest;
  char* first = end;
  // The unsigned magnitude keeps the most negative value well defined.
  auto magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    magnitude = 0 - magnitude;
  }
  while (magnitude >= 100) {
    first -= 2;
    std::memcpy(first, decimal_pairs + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    first -= 2;
    std::memcpy(first, decimal_pairs + 2 * magnitude, 2);
  } else {
    *--first = static_cast<char>('0' + magnitude);
  }
  if (value < 0) {
    *--first = '-';
  }
  std::memcpy(out.buffer + out.size, first, longest);
  out.size += static_cast<std::size_t>(end - first);
}

// Writes a line feed, then flushes.
inline bool end_line(out_stream& out) {
  put(out, '\n');
  return flush(out);
}

}  // namespace cyclothrow

#endif  // CYCLOTHROW_STREAM_OUT_STREAM_H_
