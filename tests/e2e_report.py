# SPDX-License-Identifier: MIT
"""The report the program must write, built from the hands that the
target's own rand() gives after srand(SEED), which the rand_hands helper
prints, and what it shows around it."""

import os
import subprocess

from e2e_settings import EMULATOR, INTERVAL, RAND_HANDS, WINDOWS

NL = b"\r\n" if WINDOWS else b"\n"

PROMPT = b"Output to console or file? (C or F): "
BANNER = (b"Program running... (close this window when you wish to stop)" + NL + NL +
          b"Iterations, in thousands:" + NL)
FILE_NAME = "Cyclothrowoutput.out"
# The usage error's second line, as each platform's shell takes it.
TRY_HELP = (b'Try "cyclothrow /?" for more information.' if WINDOWS else
            b"Try 'cyclothrow --help' for more information.") + NL
# What a folder's report holds from an earlier run, which a run that stops
# before it owns the file must leave as it was.
OLD = b"an old report" + NL
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")

THROW_TEXTS = [b"Rock!", b"Paper!", b"Scissors!"]  # by hand: rock, paper, scissors
# (player 1, player 2) pairs that player 1 wins.
PLAYER1_WINS = {(0, 2), (1, 0), (2, 1)}

# The seed the program must take: written here, not read from the
# program's sources, so that a changed seed fails every report.
SEED = 577

_hands = ""


def hands(rounds):
    """The digits 0..2 that the target's rand() gives, two per round."""
    global _hands
    if len(_hands) < 2 * rounds:
        out = subprocess.run(EMULATOR + [RAND_HANDS, str(SEED), str(max(rounds, 200000))],
                             check=True, capture_output=True, timeout=120).stdout
        _hands = out.decode().strip()
    return _hands[:2 * rounds]


def expected_report(rounds):
    """The report of the first `rounds` rounds, as the program writes it."""
    drawn = hands(rounds)
    wins = [0, 0]
    parts = []
    for i in range(rounds):
        p1, p2 = int(drawn[2 * i]), int(drawn[2 * i + 1])
        parts.append(b"Player 1 throws..." + THROW_TEXTS[p1] + NL +
                     b"Player 2 throws..." + THROW_TEXTS[p2] + NL)
        if (p1, p2) in PLAYER1_WINS:
            wins[0] += 1
            parts.append(b"PLAYER 1 WINS!!!  He is %d and %d." % (wins[0], wins[1]))
        elif p1 == p2:
            parts.append(b"IT'S A TIE!!!")
        else:
            wins[1] += 1
            parts.append(b"PLAYER 2 WINS!!!  He is %d and %d." % (wins[1], wins[0]))
        parts.append(NL + NL)
    return b"".join(parts)


def shown_at_stop(rounds):
    """What a file-mode run that stops by itself after `rounds` whole
    rounds has shown on standard output: the prompt, the banner, a mark
    for each INTERVAL-th round begun (the failing one included: its mark
    comes before it), and a line end after the marks, if any."""
    marks = marks_by(rounds + 1)
    return PROMPT + BANNER + b"." * marks + (NL if marks else b"")


def marks_by(begun):
    """How many marks a file-mode run has shown once it began `begun`
    rounds."""
    return begun // INTERVAL


def rounds_in(report):
    return report.count(NL + NL)


def whole_rounds_within(size):
    """How many whole rounds of the report fit in `size` bytes: an empty
    line ends each round, and nothing else."""
    rounds = rounds_in(expected_report(20000)[:size])
    assert rounds < 20000
    return rounds
