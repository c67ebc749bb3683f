// SPDX-License-Identifier: MIT
#include "round/round.h"

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace cyclothrow {
namespace {

// Indexed by hand. Player 2's texts end the throw line; player 1's do not,
// because player 2's line starts with the line feed.
constexpr std::string_view player1_texts[] = {"Rock!", "Paper!", "Scissors!"};
constexpr std::string_view player2_texts[] = {"Rock!\n", "Paper!\n", "Scissors!\n"};

// The enumerator values 0, 1 and 2 are the positions in both text arrays, so a reordered or added
// hand needs the same change in each.
constexpr std::size_t index(hand h) { return static_cast<std::size_t>(h); }

// Leaves the line open after the full stop; write_round ends it.
void write_win(out_stream& out, std::string_view headline, std::int64_t winner, std::int64_t other) {
  put(out, headline);
  put(out, winner);
  put(out, std::string_view(" and "));
  put(out, other);
  put(out, '.');
}

}  // namespace

// rand() is never negative, so the remainder is 0, 1 or 2 and the cast gives a named hand.
hand draw_hand() { return static_cast<hand>(std::rand() % 3); }

round_outcome judge(hand player1, hand player2) {
  if ((player1 == hand::rock && player2 == hand::scissors) || (player1 == hand::paper && player2 == hand::rock) ||
      (player1 == hand::scissors && player2 == hand::paper)) {
    return round_outcome::player1_won;
  }
  if (player1 == player2) {
    return round_outcome::tie;
  }
  // With player 1's three wins and the ties gone, only player 2's wins are left, such as rock
  // against paper.
  return round_outcome::player2_won;
}

void write_round(out_stream& out, scoreboard& board, hand player1, hand player2) {
  put(out, std::string_view("Player 1 throws..."));
  put(out, player1_texts[index(player1)]);
  put(out, std::string_view("\nPlayer 2 throws..."));
  put(out, player2_texts[index(player2)]);
  switch (judge(player1, player2)) {
    case round_outcome::player1_won:
      // Counted before writing, so the line includes this round: from 2 and 1, a win here reads
      // "He is 3 and 1."
      ++board.player1_wins;
      write_win(out, "PLAYER 1 WINS!!!  He is ", board.player1_wins, board.player2_wins);
      break;
    case round_outcome::player2_won:
      ++board.player2_wins;
      write_win(out, "PLAYER 2 WINS!!!  He is ", board.player2_wins, board.player1_wins);
      break;
    case round_outcome::tie:
      put(out, std::string_view("IT'S A TIE!!!"));
      break;
  }
  // The first call ends the result line and flushes; the second adds the blank line.
  end_line(out);
  end_line(out);
}

void play_round(out_stream& out, scoreboard& board) {
  // Two statements fix the order of the draws; as arguments of one call, their order would be
  // unspecified.
  const hand player1 = draw_hand();
  const hand player2 = draw_hand();
  write_round(out, board, player1, player2);
}

}  // namespace cyclothrow
