// SPDX-License-Identifier: MIT
// Prints the hands that rand() gives after the program's own srand, as the
// digits 0 to 2, two per round (player 1's first), for the number of rounds
// asked: the end to end tests build the report they expect from them.
#include <cstdio>
#include <cstdlib>

#include "driver/names.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    static_cast<void>(std::fprintf(stderr, "usage: rand_hands ROUNDS\n"));
    return 2;
  }
  const long rounds = std::strtol(argv[1], nullptr, 10);
  std::srand(cyclothrow::random_seed);
  for (long i = 0; i < 2 * rounds; ++i) {
    std::putchar('0' + std::rand() % 3);
  }
  std::putchar('\n');
  return 0;
}
