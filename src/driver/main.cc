// SPDX-License-Identifier: MIT
// cyclothrow: endless rock, paper and scissors between two random players.
// It answers --help and --version; every other argument is ignored.
#include <cstdlib>

#include "driver/driver.h"
#include "driver/request.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  cyclothrow::platform::prepare_process();
  const cyclothrow::standard_streams streams = cyclothrow::look_at_standard_streams();
  if (const cyclothrow::request asked = cyclothrow::read_request(argc, argv); asked != cyclothrow::request::play) {
    return cyclothrow::answer_request(asked, streams);
  }
  cyclothrow::scoreboard board;
  std::srand(cyclothrow::random_seed);
  if (cyclothrow::ask_output_mode(streams) == 'F') {
    return cyclothrow::run_file_mode(board, streams);
  }
  return cyclothrow::run_console_mode(board, streams);
}
