// SPDX-License-Identifier: MIT
// The round engine: one round of rock, paper and scissors between two
// players who throw at random.
//
// `play_round` draws both hands from the C runtime's rand(), player 1's
// first and both before anything is written, judges them, counts the win
// on the caller's scoreboard and writes the round's four-line block to the
// caller's stream, ending with two line ends that each flush. The same
// round gives the same bytes on any stream. The engine keeps no state of
// its own, never allocates, and never looks at the stream's error state:
// the caller does that.
#ifndef CYCLOTHROW_ROUND_ROUND_H_
#define CYCLOTHROW_ROUND_ROUND_H_

#include <cstdint>

#include "stream/out_stream.h"

namespace cyclothrow {

enum class hand { rock = 0, paper = 1, scissors = 2 };

enum class round_outcome { player1_won, player2_won, tie };

// Wins so far; ties are not counted. 64-bit so that the counts stay right
// however long the program runs.
struct scoreboard {
  std::int64_t player1_wins = 0;
  std::int64_t player2_wins = 0;
};

// One call of rand(), reduced to a hand by its remainder modulo 3.
hand draw_hand();

round_outcome judge(hand player1, hand player2);

// Writes one round already drawn: its throws, its result after counting
// it on `board`, and the two line ends. Split from play_round so that a
// round can be written from hands chosen by the caller.
void write_round(out_stream& out, scoreboard& board, hand player1, hand player2);

// Draws both hands, then writes the round with write_round.
void play_round(out_stream& out, scoreboard& board);

}  // namespace cyclothrow

#endif  // CYCLOTHROW_ROUND_ROUND_H_
