// SPDX-License-Identifier: MIT
// Nanoseconds per round with the system left out: rounds played into a
// sink that only counts what it is handed.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "counting_sink.h"
#include "driver/names.h"
#include "round/round.h"

namespace cyclothrow {
namespace {

void play_round_into_memory(benchmark::State& state) {
  bench::counting_sink sink;
  out_stream out;
  open_stream(out, bench::counting_sink_write, &sink);
  scoreboard board;
  std::srand(random_seed);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
    play_round(out, board);
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.bytes));
  state.counters["flushes/round"] =
      benchmark::Counter(static_cast<double>(sink.flushes) / static_cast<double>(state.iterations()));
}
BENCHMARK(play_round_into_memory);

}  // namespace
}  // namespace cyclothrow
