#!/usr/bin/env python3
"""Moves to another volume on the peer that serves the other's calls: small files moved one
after another by "RenameFile" from a folder of one volume to a folder of another, which
the serving peer carries out as a copy, flushed, put in place, and the source removed
only while it is still what was copied. A second test peer drives it over loopback TCP
(`quolvex_peer --files` and its fs-rename command), one move at a time.

  move_bench.py --peer BUILD/common/transportsex/quolvex_peer --there DIR [--work DIR] [--files N]
                [--repeat N] [--against OTHER_BUILD/common/transportsex/quolvex_peer] [--count-calls]

--there is a folder on another volume than --work (default: $QUOLVEX_BENCH_DIR, else the
current folder), for instance a tmpfs mounted for the run in a mount namespace of its own:

  unshare -m sh -c 'mount -t tmpfs -o size=256m tmpfs /mnt && bench/move_bench.py --peer ... --there /mnt'

Each round moves --files files of 1 to 8 KiB (written a few seconds before, as files
nobody is writing) with each build in turn, the order turning by one each round, and
prints the time per move (from the command to its answer) and the serving peer's CPU
time per move. With --count-calls the serving peer runs under `strace -f -c` and its
system calls per move are printed instead (strace slows it down: its times then say
nothing).
"""
import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

from sync_bench import Peer, make_pc, process_stats, read_calls

# The calls a move makes on the serving peer beyond the channel's own.
CALLS_SHOWN = ("statx", "fstatfs", "newfstatat", "openat", "close", "read", "write", "fsync", "flock", "unlinkat")


def make_files(folder, count, seed):
    rng = random.Random(seed)
    os.makedirs(folder)
    for i in range(count):
        with open(os.path.join(folder, "f%d.dat" % i), "wb") as f:
            f.write(os.urandom(rng.randrange(1024, 8193)))


def moves(program, root, there, count, seed, count_calls):
    """Moves count files from root to there with the serving peer of program."""
    source, dest = os.path.join(root, "source"), os.path.join(there, os.path.basename(root))
    make_files(source, count, seed)
    os.makedirs(dest)
    # Files nobody wrote within any volume's time unit, as most files a user moves.
    time.sleep(2.5)
    a, b = make_pc(root, "a"), make_pc(root, "b")
    calls_to = os.path.join(root, "calls.txt") if count_calls else None
    server = Peer(program, b, ["--server", "0"], False, calls_to, role="--files")
    port = server.wait_for("listening ").split()[1]
    client = Peer(program, a, ["--client", "127.0.0.1", port], False, role="--files")
    client.wait_for("status connected")
    server.wait_for("status connected")
    before = process_stats(server.pid())["cpu"]
    start = time.perf_counter()
    for i in range(count):
        name = "f%d.dat" % i
        line = client.ask("fs-rename %s %s" % (os.path.join(source, name), os.path.join(dest, name)))
        assert line == "fs-rename ok", line
    elapsed = time.perf_counter() - start
    stats = process_stats(server.pid())
    client.close()
    server.close()
    assert not os.listdir(source) and len(os.listdir(dest)) == count
    shutil.rmtree(dest)
    result = {"per-move": elapsed / count, "cpu": (stats["cpu"] - before) / count}
    if calls_to:
        result["calls"] = read_calls(calls_to)
    return result


def describe(result, count):
    if "calls" not in result:
        return "%.0f µs a move, serving peer's CPU %.0f µs a move" % (result["per-move"] * 1e6, result["cpu"] * 1e6)
    calls = result["calls"]
    return "%.1f system calls a move (%s)\n  every call a move: %s" % (
        calls.get("total", 0) / count, ", ".join("%s %.2f" % (name, calls.get(name, 0) / count) for name in CALLS_SHOWN),
        ", ".join("%s %.3f" % (name, calls[name] / count) for name in sorted(calls) if calls[name] >= count / 1000))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--there", required=True, help="a folder on another volume than --work")
    parser.add_argument("--work", default=os.environ.get("QUOLVEX_BENCH_DIR", os.getcwd()))
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--against", help="another build's quolvex_peer, run beside this one in every round")
    parser.add_argument("--count-calls", action="store_true",
                        help="run the serving peer under strace -f -c and print its system calls per move")
    args = parser.parse_args()
    if os.stat(args.there).st_dev == os.stat(args.work).st_dev:
        parser.error("--there must be on another volume than --work")
    builds = {"engine": os.path.abspath(args.peer)}
    if args.against:
        builds["against"] = os.path.abspath(args.against)
    kinds = list(builds)
    top = tempfile.mkdtemp(prefix="move-bench-", dir=os.path.abspath(args.work))
    results = {kind: [] for kind in kinds}
    try:
        for i in range(args.repeat):
            for kind in kinds[i % len(kinds):] + kinds[:i % len(kinds)]:
                root = os.path.join(top, "%s-%d" % (kind, i))
                os.makedirs(root)
                result = moves(builds[kind], root, os.path.abspath(args.there), args.files, i, args.count_calls)
                results[kind].append(result)
                print("run %d, %s: %s, load %.1f" % (i + 1, kind, describe(result, args.files), os.getloadavg()[0]),
                      flush=True)
                shutil.rmtree(root)
        if args.count_calls:
            return 0
        for kind in kinds:
            print("%-8s median %.0f µs a move, serving peer's CPU %.0f µs a move" % (
                kind, statistics.median(r["per-move"] for r in results[kind]) * 1e6,
                statistics.median(r["cpu"] for r in results[kind]) * 1e6))
        if args.against:
            for key, name in (("per-move", "time a move"), ("cpu", "serving peer's CPU a move")):
                pairs = [e[key] / o[key] for e, o in zip(results["engine"], results["against"])]
                print("engine / against, %s, per round: median %.2f (%.2f to %.2f)" %
                      (name, statistics.median(pairs), min(pairs), max(pairs)))
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
