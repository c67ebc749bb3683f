// SPDX-License-Identifier: MIT
// cyclothrow: endless rock, paper and scissors between two random players.
// Command-line arguments are ignored.
#include <cstdlib>

#include "driver/driver.h"
#include "platform/platform.h"

int main() {
  cyclothrow::platform::prepare_process();
  cyclothrow::scoreboard board;
  std::srand(cyclothrow::random_seed);
  if (cyclothrow::ask_output_mode() == 'F') {
    return cyclothrow::run_file_mode(board);
  }
  return cyclothrow::run_console_mode(board);
}
