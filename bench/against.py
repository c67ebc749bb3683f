#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Two builds of cyclothrow timed whole on the same work, in pairs.

Each program writes the same 200 MB into tmpfs in file mode until a file
size limit stops it, pinned to one processor, the two in turn (A B B A),
and the CPU time (user + system) of each whole process is taken from the
kernel's accounting. Prints each pair's ratio A/B and their median: below
1, A takes less CPU time than B for the same work.

With --instructions it then counts each program's user-space instructions
under valgrind's callgrind, over the same rounds: a smaller file size
limit (--instruction-megabytes) ends both runs at the same byte, as a
round costs more as its counts gain digits. The count is of the whole
process, start included, divided by the rounds in the file.

usage: bench/against.py NEW_PROGRAM OLD_PROGRAM [--pairs N] [--megabytes M]
                        [--instructions] [--instruction-megabytes M]
"""

import argparse
import os
import resource
import statistics
import subprocess
import tempfile


def cpu_seconds(program, folder, size):
    def limited():
        cpus = sorted(os.sched_getaffinity(0))
        os.sched_setaffinity(0, {cpus[len(cpus) // 2]})
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    proc = subprocess.Popen([program], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=limited)
    proc.stdin.write(b"F\n")
    proc.stdin.close()
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 1  # reaped by wait4 for its usage; Popen must not wait again
    os.unlink(os.path.join(folder, "Cyclothrowoutput.out"))
    return usage.ru_utime + usage.ru_stime


def instructions_per_round(program, folder, size):
    out_file = os.path.join(folder, "callgrind.out")
    proc = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, program],
                            cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL,
                            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size)))
    proc.communicate(b"F\n")
    with open(out_file) as f:
        total = next(int(line.split()[1]) for line in f if line.startswith("summary:"))
    report = os.path.join(folder, "Cyclothrowoutput.out")
    with open(report, "rb") as f:
        rounds = f.read().count(b"\n\n")
    os.unlink(report)
    os.unlink(out_file)
    return total / rounds, rounds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("new")
    parser.add_argument("old")
    parser.add_argument("--pairs", type=int, default=10)
    parser.add_argument("--megabytes", type=int, default=200)
    parser.add_argument("--instructions", action="store_true")
    parser.add_argument("--instruction-megabytes", type=int, default=50)
    args = parser.parse_args()
    args.new, args.old = os.path.abspath(args.new), os.path.abspath(args.old)
    size = args.megabytes * 1000 * 1000
    ratios = []
    with tempfile.TemporaryDirectory(dir="/dev/shm") as folder:
        cpu_seconds(args.new, folder, size)  # warm-up
        cpu_seconds(args.old, folder, size)
        for pair in range(1, args.pairs + 1):
            # Each goes first in every other pair: the first of two runs in
            # a row is measured slower here.
            if pair % 2:
                new = cpu_seconds(args.new, folder, size)
                old = cpu_seconds(args.old, folder, size)
            else:
                old = cpu_seconds(args.old, folder, size)
                new = cpu_seconds(args.new, folder, size)
            ratios.append(new / old)
            print("pair %d: new %.3f s, old %.3f s, ratio %.3f" % (pair, new, old, ratios[-1]))
        print("CPU time new/old: median %.3f (%.3f to %.3f)" % (statistics.median(ratios), min(ratios), max(ratios)))
        if args.instructions:
            size = args.instruction_megabytes * 1000 * 1000
            for name, program in (("new", args.new), ("old", args.old)):
                per_round, rounds = instructions_per_round(program, folder, size)
                print("%s: %.2f user-space instructions per round over %d rounds" % (name, per_round, rounds))


if __name__ == "__main__":
    main()
