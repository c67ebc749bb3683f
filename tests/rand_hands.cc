// SPDX-License-Identifier: MIT
// Prints the hands that rand() gives after srand(SEED), as the digits 0 to
// 2, two per round (player 1's first), for the number of rounds asked: the
// end to end tests build the report they expect from them, with the seed
// they know the program must take.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    static_cast<void>(std::fprintf(stderr, "usage: rand_hands SEED ROUNDS\n"));
    return 2;
  }
  const unsigned long seed = std::strtoul(argv[1], nullptr, 10);
  const long rounds = std::strtol(argv[2], nullptr, 10);
  std::srand(static_cast<unsigned>(seed));
  for (long i = 0; i < 2 * rounds; ++i) {
    std::putchar('0' + std::rand() % 3);
  }
  std::putchar('\n');
  return 0;
}
