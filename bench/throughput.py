#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""File-mode throughput of cyclothrow beside its floor, and its costs.

Runs cyclothrow in file mode and the floor program (the same bytes in the
same two writes per round, every round formatted in advance) alternately,
each for a second by default on tmpfs so that disk writeback does not blur the
figures, and prints rounds per CPU second (user + system) for both and
their ratio. Then counts user-space instructions per round under
callgrind, and reads cyclothrow's peak resident memory after one second
and after ten.

usage: bench/throughput.py [BUILD_DIR] [--seconds S] [--pairs N] [--callgrind-seconds S]
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def count_rounds(path):
    """Rounds fully written: each ends with an empty line."""
    rounds = 0
    tail = b""
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 22)
            if not chunk:
                return rounds
            rounds += (tail + chunk).count(b"\n\n")
            tail = chunk[-1:]


def pin_to_one_cpu():
    """Both programs run on the same processor, so that neither gains from
    where the scheduler happens to put it."""
    cpus = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpus[len(cpus) // 2]})


def timed_run(command, folder, seconds, answer=None):
    """Runs `command` for `seconds`, kills it; returns (rounds, cpu seconds)."""
    output = os.path.join(folder, "Cyclothrowoutput.out")
    proc = subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=pin_to_one_cpu)
    proc.stdin.write(answer or b"")
    proc.stdin.close()
    time.sleep(seconds)
    proc.send_signal(signal.SIGKILL)
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = -signal.SIGKILL  # reaped by wait4 for its usage; Popen must not wait again
    rounds = count_rounds(output)
    os.unlink(output)
    return rounds, usage.ru_utime + usage.ru_stime


def instructions_per_round(program, folder, seconds):
    out_file = os.path.join(folder, "callgrind.out")
    proc = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, program],
                            cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    proc.stdin.write(b"F\n")
    proc.stdin.close()
    time.sleep(seconds)
    # callgrind writes its counts when the program is ended by a signal.
    proc.send_signal(signal.SIGTERM)
    err = proc.stderr.read().decode()
    proc.wait()
    match = re.search(r"refs:\s+([\d,]+)", err)
    if not match:
        sys.exit("callgrind gave no count:\n" + err)
    total = int(match.group(1).replace(",", ""))
    rounds = count_rounds(os.path.join(folder, "Cyclothrowoutput.out"))
    os.unlink(os.path.join(folder, "Cyclothrowoutput.out"))
    os.unlink(out_file)
    return total / rounds, total, rounds


def peak_memory(program, folder, at_seconds):
    proc = subprocess.Popen([program], cwd=folder, stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc.stdin.write(b"F\n")
    proc.stdin.close()
    start = time.monotonic()
    peaks = []
    for at in at_seconds:
        time.sleep(max(0.0, start + at - time.monotonic()))
        with open("/proc/%d/status" % proc.pid) as f:
            peaks.append(int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1)))
    proc.kill()
    proc.wait()
    os.unlink(os.path.join(folder, "Cyclothrowoutput.out"))
    return peaks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", nargs="?", default="build/default")
    parser.add_argument("--seconds", type=float, default=1.0, help="length of each timed run")
    parser.add_argument("--pairs", type=int, default=20, help="pairs of cyclothrow and floor runs")
    parser.add_argument("--callgrind-seconds", type=float, default=4.0,
                        help="length of the run under callgrind, long enough for start-up to vanish")
    args = parser.parse_args()

    program = os.path.join(args.build_dir, "src", "cyclothrow")
    floor = os.path.join(args.build_dir, "bench", "cyclothrow_floor")
    for path in (program, floor):
        if not os.access(path, os.X_OK):
            sys.exit("%s is not built: cmake --build --preset default" % path)
    # Checked first: the timed pairs take a minute before callgrind is needed.
    if shutil.which("valgrind") is None:
        sys.exit("valgrind not found: install valgrind, which counts the instructions per round")
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(prefix="cyclothrow-bench-", dir=base) as folder:
        # Alternating, in the order ABBA, so that a drift of the machine's
        # speed over the minutes weighs on both alike; the ratio is taken
        # within each pair.
        ours, floors, ratios = [], [], []
        for i in range(args.pairs):
            runs = {}
            order = ("cyclothrow", "floor") if i % 2 == 0 else ("floor", "cyclothrow")
            for name in order:
                if name == "cyclothrow":
                    rounds, cpu = timed_run([os.path.abspath(program)], folder, args.seconds, b"F\n")
                else:
                    rounds, cpu = timed_run([os.path.abspath(floor), "Cyclothrowoutput.out"], folder, args.seconds)
                runs[name] = rounds / cpu
            ours.append(runs["cyclothrow"])
            floors.append(runs["floor"])
            ratios.append(ours[-1] / floors[-1])
            print("pair %d: cyclothrow %8.0f rounds/CPU-s   floor %8.0f rounds/CPU-s   ratio %.3f"
                  % (i + 1, ours[-1], floors[-1], ratios[-1]))
        quartiles = statistics.quantiles(ratios, n=4)
        print("median: cyclothrow %.0f, floor %.0f rounds per CPU second; ratio %.3f (median of the pairs,"
              " middle half %.3f to %.3f)"
              % (statistics.median(ours), statistics.median(floors), statistics.median(ratios),
                 quartiles[0], quartiles[2]))

        per_round, total, rounds = instructions_per_round(os.path.abspath(program), folder, args.callgrind_seconds)
        print("callgrind: %d instructions over %d rounds: %.0f user-space instructions per round"
              % (total, rounds, per_round))

        one, ten = peak_memory(os.path.abspath(program), folder, (1.0, 10.0))
        print("peak resident memory: %d KiB after 1 s, %d KiB after 10 s" % (one, ten))


if __name__ == "__main__":
    main()
