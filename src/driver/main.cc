// SPDX-License-Identifier: MIT
// cyclothrow: endless rock, paper and scissors between two random players.
// It answers --help, -h and --version (and /? on Windows), and refuses any
// other argument but a lone "--" with status 2, before the question.
#include <cstdlib>

#include "driver/driver.h"
#include "driver/names.h"
#include "driver/request.h"
#include "driver/streams.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  cyclothrow::platform::prepare_process();
  cyclothrow::platform::utf8_arguments(&argc, &argv);
  const cyclothrow::standard_streams streams = cyclothrow::look_at_standard_streams();
  if (const cyclothrow::command_line line = cyclothrow::read_command_line(argc, argv);
      line.asked != cyclothrow::request::play) {
    return cyclothrow::answer_request(line, streams);
  }
  cyclothrow::scoreboard board;
  std::srand(cyclothrow::random_seed);
  if (cyclothrow::ask_output_mode(streams) == 'F') {
    return cyclothrow::run_file_mode(board, streams);
  }
  return cyclothrow::run_console_mode(board, streams);
}
