// SPDX-License-Identifier: MIT
// The floor for file mode: rounds in the same two writes per round as
// cyclothrow, formatted before the clock matters, so that it costs nothing
// but the writes. It writes a table of the program's first rounds over and
// over into the file named on its command line until it is killed: the
// program's bytes for the first table's worth, then those rounds again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/names.h"
#include "platform/platform.h"
#include "round/round.h"
#include "stream/out_stream.h"

namespace {

// Enough rounds for the lengths of the blocks to vary as in a real run,
// few enough for the table to stay in the first-level cache.
constexpr std::size_t table_rounds = 64;

int append(void* context, const char* data, std::size_t size) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(data, size);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    static_cast<void>(std::fprintf(stderr, "usage: cyclothrow_floor FILE\n"));
    return 2;
  }
  // Each round leaves two flushes: its first three lines, then "\n".
  std::vector<std::string> flushes;
  cyclothrow::out_stream out;
  cyclothrow::open_stream(out, append, &flushes);
  cyclothrow::scoreboard board;
  std::srand(cyclothrow::random_seed);
  for (std::size_t i = 0; i < table_rounds; ++i) {
    cyclothrow::play_round(out, board);
  }

  cyclothrow::platform::output_file file;
  int error = cyclothrow::platform::open_output_file(argv[1], cyclothrow::output_file_permissions, &file);
  if (error == 0) {
    error = cyclothrow::platform::cut_output_file(file, 0);
  }
  if (error != 0) {
    static_cast<void>(std::fprintf(stderr, "cyclothrow_floor: cannot open %s: %s\n", argv[1], std::strerror(error)));
    return 1;
  }
  // Counted as the program counts what the system took.
  std::int64_t written = 0;
  for (;;) {
    for (const std::string& flush : flushes) {
      if (cyclothrow::platform::write_all(file.fd, flush.data(), flush.size(), &written) != 0) {
        return 1;
      }
    }
  }
}
