// SPDX-License-Identifier: MIT
#include "stream/out_stream.h"

#include <cstring>

namespace cyclothrow {

void open_stream(out_stream& out, sink_function sink, void* context) {
  out.sink = sink;
  out.context = context;
  out.error = 0;
  out.size = 0;
}

bool flush(out_stream& out) {
  if (out.error == 0 && out.size > 0) {
    out.error = out.sink(out.context, out.buffer, out.size);
  }
  // Emptied after a failure too: put relies on a flush to make room, even when the bytes are
  // dropped.
  out.size = 0;
  return out.error == 0;
}

void put_overflowing_text(out_stream& out, std::string_view text) {
  // Earlier bytes must leave first to keep the order; text above 4096 bytes then bypasses the
  // buffer.
  flush(out);
  if (text.size() <= out_stream_capacity) {
    std::memcpy(out.buffer, text.data(), text.size());
    out.size = text.size();
  } else if (out.error == 0) {
    out.error = out.sink(out.context, text.data(), text.size());
  }
}

}  // namespace cyclothrow
