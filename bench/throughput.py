#!/usr/bin/env python3
"""File-mode throughput of cyclothrow beside its floor, and its costs.

Runs cyclothrow in file mode and the floor program (the same bytes in the
same two writes per round, every round formatted in advance) alternately,
each for a few seconds on tmpfs so that disk writeback does not blur the
figures, and prints rounds per CPU second (user + system) for both and
their ratio. Then counts user-space instructions per round under
callgrind, and reads cyclothrow's peak resident memory after one second
and after ten.

usage: bench/throughput.py [BUILD_DIR] [--seconds S] [--pairs N]
"""

import argparse
import os
import re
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
            rounds += (tail + chunk).count(b"\n\n") - tail.count(b"\n\n")
            tail = chunk[-1:]


def timed_run(command, folder, seconds, answer=None):
    """Runs `command` for `seconds`, kills it; returns (rounds, cpu seconds)."""
    output = os.path.join(folder, "Cyclothrowoutput.out")
    proc = subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc.stdin.write(answer or b"")
    proc.stdin.close()
    time.sleep(seconds)
    proc.send_signal(signal.SIGKILL)
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = -signal.SIGKILL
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
    parser.add_argument("--seconds", type=float, default=3.0, help="length of each timed run")
    parser.add_argument("--pairs", type=int, default=5, help="cyclothrow and floor runs, alternating")
    args = parser.parse_args()

    program = os.path.join(args.build_dir, "src", "cyclothrow")
    floor = os.path.join(args.build_dir, "bench", "cyclothrow_floor")
    for path in (program, floor):
        if not os.access(path, os.X_OK):
            sys.exit("%s is not built: cmake --build --preset default" % path)
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(prefix="cyclothrow-bench-", dir=base) as folder:
        ours, floors = [], []
        for i in range(args.pairs):
            rounds, cpu = timed_run([os.path.abspath(program)], folder, args.seconds, b"F\n")
            ours.append(rounds / cpu)
            rounds, cpu = timed_run([os.path.abspath(floor), "Cyclothrowoutput.out"], folder, args.seconds)
            floors.append(rounds / cpu)
            print("run %d: cyclothrow %10.0f rounds/CPU-s   floor %10.0f rounds/CPU-s" % (i + 1, ours[-1], floors[-1]))
        ours_median, floor_median = statistics.median(ours), statistics.median(floors)
        print("median: cyclothrow %.0f, floor %.0f rounds per CPU second; ratio %.3f"
              % (ours_median, floor_median, ours_median / floor_median))

        per_round, total, rounds = instructions_per_round(os.path.abspath(program), folder, args.seconds)
        print("callgrind: %d instructions over %d rounds: %.0f user-space instructions per round"
              % (total, rounds, per_round))

        one, ten = peak_memory(os.path.abspath(program), folder, (1.0, 10.0))
        print("peak resident memory: %d KiB after 1 s, %d KiB after 10 s" % (one, ten))


if __name__ == "__main__":
    main()
