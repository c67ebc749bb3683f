#include "stream/out_stream.h"

#include <cstring>

#include "platform/platform.h"

namespace cyclothrow {

void open_stream(out_stream& out, sink_function sink, void* context) {
  out.sink = sink;
  out.context = context;
  out.error = 0;
  out.size = 0;
}

int descriptor_sink(void* context, const char* data, std::size_t size) {
  return platform::write_all(*static_cast<const platform::descriptor*>(context), data, size);
}

bool flush(out_stream& out) {
  if (out.error == 0 && out.size > 0) {
    out.error = out.sink(out.context, out.buffer, out.size);
  }
  out.size = 0;
  return out.error == 0;
}

void put(out_stream& out, std::string_view text) {
  if (out.error != 0) {
    return;
  }
  if (text.size() > out_stream_capacity - out.size) {
    if (!flush(out)) {
      return;
    }
    if (text.size() > out_stream_capacity) {
      out.error = out.sink(out.context, text.data(), text.size());
      return;
    }
  }
  std::memcpy(out.buffer + out.size, text.data(), text.size());
  out.size += text.size();
}

void put(out_stream& out, char c) {
  if (out.size == out_stream_capacity && !flush(out)) {
    return;
  }
  if (out.error == 0) {
    out.buffer[out.size++] = c;
  }
}

void put(out_stream& out, std::int64_t value) {
  // Digits are produced from the right into a scratch buffer; the unsigned
  // magnitude keeps the most negative value well defined.
  char digits[20];
  char* const end = digits + sizeof digits;
  char* first = end;
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    put(out, '-');
  }
  put(out, std::string_view(first, static_cast<std::size_t>(end - first)));
}

}  // namespace cyclothrow
