// SPDX-License-Identifier: MIT
#include "round/round.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "memory_sink.h"

namespace cyclothrow {
namespace {

using testing::memory_sink;
using testing::open_memory_stream;

// Writes rounds with chosen hands; each round() returns what that round
// alone wrote, as the sink is cleared before it.
struct round_fixture {
  memory_sink sink;
  out_stream out;
  scoreboard board;

  // The stream is handed the address of this object's own sink, so a fixture has to stay where it
  // was built.
  round_fixture() { open_memory_stream(out, sink); }

  std::string round(hand player1, hand player2) {
    // Dropping the earlier flushes makes the result this round's text alone, while the board
    // carries its counts on. No flush is needed before reading the text, as a round ends with a
    // line end, which empties the buffer into the sink.
    sink.flushes.clear();
    write_round(out, board, player1, player2);
    return sink.text();
  }
};

TEST(Judge, EveryPairHasExactlyOneOutcome) {
  struct judge_case {
    hand player1;
    hand player2;
    round_outcome outcome;
  };
  const judge_case cases[] = {
      {hand::rock, hand::rock, round_outcome::tie},
      {hand::rock, hand::paper, round_outcome::player2_won},
      {hand::rock, hand::scissors, round_outcome::player1_won},
      {hand::paper, hand::rock, round_outcome::player1_won},
      {hand::paper, hand::paper, round_outcome::tie},
      {hand::paper, hand::scissors, round_outcome::player2_won},
      {hand::scissors, hand::rock, round_outcome::player2_won},
      {hand::scissors, hand::paper, round_outcome::player1_won},
      {hand::scissors, hand::scissors, round_outcome::tie},
  };
  for (const judge_case& c : cases) {
    EXPECT_EQ(judge(c.player1, c.player2), c.outcome)
        << static_cast<int>(c.player1) << " against " << static_cast<int>(c.player2);
  }
}

TEST(WriteRound, WritesTheFourLineBlockForEachOutcome) {
  struct report_case {
    hand player1;
    hand player2;
    const char* text;
  };
  const report_case cases[] = {
      {hand::rock, hand::scissors,
       "Player 1 throws...Rock!\nPlayer 2 throws...Scissors!\nPLAYER 1 WINS!!!  He is 1 and 0.\n\n"},
      {hand::rock, hand::paper,
       "Player 1 throws...Rock!\nPlayer 2 throws...Paper!\nPLAYER 2 WINS!!!  He is 1 and 0.\n\n"},
      {hand::paper, hand::paper, "Player 1 throws...Paper!\nPlayer 2 throws...Paper!\nIT'S A TIE!!!\n\n"},
      {hand::scissors, hand::scissors, "Player 1 throws...Scissors!\nPlayer 2 throws...Scissors!\nIT'S A TIE!!!\n\n"},
  };
  for (const report_case& c : cases) {
    // A new fixture for each case starts the counts afresh, so every win reads "1 and 0".
    round_fixture f;
    EXPECT_EQ(f.round(c.player1, c.player2), c.text);
  }
}

TEST(WriteRound, EndsEachRoundWithTwoFlushes) {
  round_fixture f;
  f.round(hand::scissors, hand::paper);
  // The three text lines leave together and the blank line follows by itself; ending each line
  // with its own flush would give four.
  ASSERT_EQ(f.sink.flushes.size(), 2U);
  EXPECT_EQ(f.sink.flushes[0],
            "Player 1 throws...Scissors!\nPlayer 2 throws...Paper!\nPLAYER 1 WINS!!!  He is 1 and 0.\n");
  EXPECT_EQ(f.sink.flushes[1], "\n");
}

TEST(WriteRound, TheWinnersCountComesFirstAndTiesAreNotCounted) {
  round_fixture f;
  for (int i = 0; i < 3; ++i) {
    f.round(hand::paper, hand::rock);
  }
  f.round(hand::rock, hand::paper);
  EXPECT_EQ(f.round(hand::scissors, hand::scissors),
            "Player 1 throws...Scissors!\nPlayer 2 throws...Scissors!\nIT'S A TIE!!!\n\n");
  // Three wins for player 1, one for player 2, and a tie that changed neither. The next win for
  // player 2 therefore reads "2 and 3", the winner's count first, and the one after it for player
  // 1 reads "4 and 2".
  EXPECT_EQ(f.board.player1_wins, 3);
  EXPECT_EQ(f.board.player2_wins, 1);
  EXPECT_EQ(f.round(hand::scissors, hand::rock),
            "Player 1 throws...Scissors!\nPlayer 2 throws...Rock!\nPLAYER 2 WINS!!!  He is 2 and 3.\n\n");
  EXPECT_EQ(f.round(hand::rock, hand::scissors),
            "Player 1 throws...Rock!\nPlayer 2 throws...Scissors!\nPLAYER 1 WINS!!!  He is 4 and 2.\n\n");
}

TEST(WriteRound, CountsPastTheThirtyTwoBitRangeStayRight) {
  round_fixture f;
  // One more win takes each count over an edge: 2147483647 is the largest signed 32-bit value and
  // 4294967295 the largest unsigned one, which would wrap to 0.
  f.board.player1_wins = 2147483647;
  f.board.player2_wins = 4294967295;
  EXPECT_EQ(
      f.round(hand::paper, hand::rock),
      "Player 1 throws...Paper!\nPlayer 2 throws...Rock!\nPLAYER 1 WINS!!!  He is 2147483648 and 4294967295.\n\n");
  EXPECT_EQ(
      f.round(hand::paper, hand::scissors),
      "Player 1 throws...Paper!\nPlayer 2 throws...Scissors!\nPLAYER 2 WINS!!!  He is 4294967296 and 2147483648.\n\n");
}

TEST(PlayRound, DrawsPlayerOneThenPlayerTwoWithExactlyTwoRandCalls) {
  // A seed whose first two draws give two different hands, on whatever C
  // library runs this, so that drawing them the other way round shows: with
  // glibc the program's own 577 starts with a tie.
  unsigned seed = 1;
  int first = 0;
  int second = 0;
  for (;; ++seed) {
    ASSERT_LT(seed, 1000U) << "no seed whose first round is no tie";
    std::srand(seed);
    first = std::rand();
    second = std::rand();
    if (first % 3 != second % 3) {
      break;
    }
  }
  const int third = std::rand();

  round_fixture expected;
  expected.round(static_cast<hand>(first % 3), static_cast<hand>(second % 3));

  std::srand(seed);
  round_fixture played;
  play_round(played.out, played.board);
  EXPECT_EQ(played.sink.text(), expected.sink.text());
  EXPECT_EQ(played.board.player1_wins, expected.board.player1_wins);
  EXPECT_EQ(played.board.player2_wins, expected.board.player2_wins);
  EXPECT_EQ(std::rand(), third) << "a round takes exactly two values from rand()";
}

}  // namespace
}  // namespace cyclothrow
