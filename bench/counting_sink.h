// SPDX-License-Identifier: MIT
// A sink that takes every byte and keeps only counts, so that a benchmark
// measures the round and the stream, not the system.
#ifndef CYCLOTHROW_BENCH_COUNTING_SINK_H_
#define CYCLOTHROW_BENCH_COUNTING_SINK_H_

#include <cstddef>

namespace cyclothrow::bench {

struct counting_sink {
  std::size_t bytes = 0;
  std::size_t flushes = 0;
};

inline int counting_sink_write(void* context, const char* /*data*/, std::size_t size) {
  auto* sink = static_cast<counting_sink*>(context);
  sink->bytes += size;
  ++sink->flushes;
  return 0;
}

}  // namespace cyclothrow::bench

#endif  // CYCLOTHROW_BENCH_COUNTING_SINK_H_
