#!/usr/bin/env python3
"""Two PCs synchronising their documents folders: the sync engine in two test peers over
loopback TCP, next to rsync through an rsync daemon on loopback, on identical trees, in
the same run.

  sync_bench.py --peer BUILD/common/transportsex/quolvex_peer [--work DIR] [--repeat N] [--compression]
                [--tree mixed|small|large|large-new|large-changed] [--relay BUILD/bench/DelayRelay --delay-us N]
                [--against OTHER_BUILD/common/transportsex/quolvex_peer] [--serving-stats] [--count-calls]
                [--rsync-fsync] [--against-sync]

The mixed tree (default): 2,000 small files (up to 16 KiB) in nested folders, a tenth
changed on one side or the other, a fifth new on one side, and two files of 200 MiB (one
new on this side, one changed on the other).

The small tree: 20,000 files of 1 to 8 KiB in 2,000 folders (50 top folders of 39
sub-folders each, 10 files in every folder). 40 top folders are on both sides, where
of every five files two are only on A, two only on B and one is the same on both; five
top folders (with everything below them) are only on A, five only on B.

The large tree: a new file of 2 GiB on A (random bytes), and a file of 1 GiB on both
sides whose copy on B has 1 MiB of new random bytes in its middle and is an hour newer.
--large-mib gives the size of the new file in MiB (the changed one is half of it), for
disks or page caches too small for 3 GiB per side. large-new and large-changed hold one
of the two files each, so that each is timed alone.

With --relay and --delay-us, both the peers' channel and rsync's connection to its
daemon go through the delay relay, which holds every byte for that long in each
direction (a round trip costs twice the delay more than over plain loopback).

Cases, wall time of each:

  engine, first run   "sync-run" of peer A: both ways, the newest version wins
  engine, no-op run   the same again, with nothing left to do
  rsync, first run    rsync -au from A's tree to the daemon's module, then back
  rsync, no-op run    the same again

With --rsync-fsync, "rsync --fsync" runs in every round too: the same as rsync with
--fsync, which rsync hands to the side that writes (its daemon when A's tree goes up,
the client when it comes back), so that every file it writes is on its disk before it
counts as done.

The engine and rsync take turns going first: run 1 starts with the engine, run 2 with
rsync, and so on, so an even --repeat gives each the same share of the runs that follow
the other's freed copies.

With --against, a second build of the peer (another engine, "against" in the results)
runs in every round too, beside this one and rsync, the order turning by one each
round; each build's times, their ratio and both against rsync are printed.

With --against-sync, the against build's first run is timed together with a `sync` run
right after it: a build that does not put what it wrote on the disk before it tells a run
done, measured with the same durability as one that does.

With --serving-stats, the peer that serves the other's calls (B, whose files the engine
of A copies to and from) is measured too, for each engine: its peak memory (VmHWM), the
memory it still holds once the session has ended (VmRSS after A left), and its CPU time
(user and system) until then; and the CPU time of both peers in the first run alone (B's,
the serving one, and A's). For rsync the same is measured of its daemon with the
processes it forks for each connection (each first run with a daemon of its own: peak
memory and CPU) and of the rsync client's processes (CPU). With --count-calls B runs
under `strace -f -c`, and its system calls per copied file (the first run's files sent
and received) are printed, all of them and those besides the channel threads' waits
(futex, poll: their number follows the timing), with the calls that a copy put in place
makes; strace slows it down, so its times and CPU then say nothing.

The work folder (default: $QUOLVEX_BENCH_DIR, else the current folder) must not be
below /tmp or another system folder: the engine refuses to synchronise those.
"""
import argparse
import os
import random
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BIG = 200 << 20


def write(path, size, mtime_ns):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))
            left -= n
    os.utime(path, ns=(mtime_ns, mtime_ns))


def generate(a, b, seed):
    rng = random.Random(seed)
    folders = []
    for i in range(20):
        top = "folder %d" % i
        folders.append(top)
        for j in range(4):
            folders.append("%s/sub%d" % (top, j))
            if j % 2 == 0:
                folders += ["%s/sub%d/deep%d" % (top, j, k) for k in range(2)]
    for side in (a, b):
        for folder in folders:
            os.makedirs(os.path.join(side, folder), exist_ok=True)
    base = 1600000000 * 10**9
    for i in range(2000):
        rel = "%s/file %d.dat" % (folders[i % len(folders)], i)
        size = rng.randrange(16384)
        t = base + rng.randrange(50000000) * 10**9 + rng.randrange(10**7) * 100
        kind = i % 20
        if kind == 13:  # changed here later
            write(os.path.join(b, rel), size, t)
            write(os.path.join(a, rel), rng.randrange(16384), t + 10**9)
        elif kind == 14:  # changed there later
            write(os.path.join(a, rel), size, t)
            write(os.path.join(b, rel), rng.randrange(16384), t + 10**9)
        elif kind in (16, 17):  # new here
            write(os.path.join(a, ("new here %d/" % (i % 3)) + rel), size, t)
        elif kind in (18, 19):  # new there
            write(os.path.join(b, ("new there %d/" % (i % 3)) + rel), size, t)
        else:  # the same on both sides
            write(os.path.join(a, rel), size, t)
            shutil.copy2(os.path.join(a, rel), os.path.join(b, rel))
    t = base + 12345 * 10**9
    write(os.path.join(a, "folder 1/big here.bin"), BIG, t)
    write(os.path.join(a, "folder 2/sub1/big changed.bin"), BIG, t)
    write(os.path.join(b, "folder 2/sub1/big changed.bin"), BIG - 4096, t + 3600 * 10**9)


def generate_large(a, b, seed, new_mib, files=("new", "changed")):
    rng = random.Random(seed)
    base = 1600000000 * 10**9
    new_time = base + rng.randrange(10**9) * 100
    if "new" in files:
        write(os.path.join(a, "big new.bin"), new_mib << 20, new_time)
    if "changed" not in files:
        return
    changed_a, changed_b = os.path.join(a, "big changed.bin"), os.path.join(b, "big changed.bin")
    changed_size = (new_mib // 2) << 20
    t = base + rng.randrange(10**9) * 100
    write(changed_a, changed_size, t)
    shutil.copyfile(changed_a, changed_b)
    with open(changed_b, "r+b") as f:
        f.seek(changed_size // 2)
        f.write(os.urandom(1 << 20))
    os.utime(changed_b, ns=(t + 3600 * 10**9, t + 3600 * 10**9))


def generate_small(a, b, seed):
    rng = random.Random(seed)
    base = 1600000000 * 10**9
    for top in range(50):
        sides = (a, b) if top < 40 else (a,) if top < 45 else (b,)
        for sub in range(-1, 39):
            folder = "t%02d" % top if sub < 0 else "t%02d/s%02d" % (top, sub)
            for side in sides:
                os.makedirs(os.path.join(side, folder), exist_ok=True)
            for i in range(10):
                rel = "%s/f%d.dat" % (folder, i)
                size = rng.randrange(1024, 8193)
                t = base + rng.randrange(50000000) * 10**9
                kind = i % 5 if len(sides) == 2 else None
                if kind is None:
                    write(os.path.join(sides[0], rel), size, t)
                elif kind < 2:
                    write(os.path.join(a, rel), size, t)
                elif kind < 4:
                    write(os.path.join(b, rel), size, t)
                else:
                    write(os.path.join(a, rel), size, t)
                    shutil.copy2(os.path.join(a, rel), os.path.join(b, rel))


class Relay:
    """The delay relay in front of a port on 127.0.0.1; None when there is no delay."""

    def __init__(self, program, target_port, delay_us):
        self.process = subprocess.Popen([program, "0", str(target_port), str(delay_us)], stdout=subprocess.PIPE,
                                        text=True)
        self.port = int(self.process.stdout.readline().split()[1])

    def close(self):
        self.process.kill()
        self.process.wait()


def relayed(relay_program, delay_us, port):
    return Relay(relay_program, port, delay_us) if relay_program and delay_us else None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Peer:
    def __init__(self, program, pc, args, compression, calls_to=None, role="--sync"):
        env = dict(os.environ)
        env.update(HOME=pc["home"], XDG_CONFIG_HOME=pc["home"] + "/.config",
                   XDG_DATA_HOME=pc["home"] + "/.local/share", VANTREL_HKCU_DIR=pc["dir"] + "/hkcu",
                   VANTREL_HKLM_DIR=pc["dir"] + "/hklm")
        options = [role] + ([] if compression else ["--no-compression"])
        traced = ["strace", "-f", "-c", "-o", calls_to] if calls_to else []
        self.process = subprocess.Popen(traced + [program] + args + options, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, env=env, text=True, bufsize=1)
        self.calls_to = calls_to

    def pid(self):
        """The peer's own process id (strace's child when it is traced)."""
        if not self.calls_to:
            return self.process.pid
        with open("/proc/%d/task/%d/children" % (self.process.pid, self.process.pid)) as f:
            return int(f.read().split()[0])

    def wait_for(self, prefix):
        for line in self.process.stdout:
            if line.startswith(prefix):
                return line.strip()
        raise RuntimeError("peer ended before " + prefix)

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        return self.wait_for(command.split()[0] + " ")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def make_pc(root, name):
    pc = {"dir": os.path.join(root, name), "home": os.path.join(root, name, "home")}
    for sub in (".config", ".local/share", "Documents"):
        os.makedirs(os.path.join(pc["home"], sub), exist_ok=True)
    with open(os.path.join(pc["home"], ".config/user-dirs.dirs"), "w") as f:
        f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
    pc["documents"] = os.path.join(pc["home"], "Documents")
    return pc


LOADS = []


def timed(action):
    os.sync()  # no run pays for writing back the copies made before it
    LOADS.append(os.getloadavg()[0])
    start = time.perf_counter()
    result = action()
    elapsed = time.perf_counter() - start
    LOADS.append(os.getloadavg()[0])
    return elapsed, result


def process_stats(pid):
    """Peak and present memory (MiB) and CPU time (s) of a running process."""
    stats = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                stats[key] = int(value.split()[0]) / 1024.0
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    stats["cpu"] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return stats


def read_calls(path):
    """strace -c's summary: calls per system call name, and "total"."""
    calls = {}
    with open(path) as f:
        for line in f:
            tokens = line.split()
            if len(tokens) >= 5 and tokens[0][0].isdigit() and not tokens[-1].startswith("-"):
                calls[tokens[-1]] = int(tokens[3])
    return calls


def engine_runs(program, root, pristine_a, pristine_b, compression, relay_program, delay_us, stats=None,
                sync_after_first=False):
    a, b = make_pc(root, "a"), make_pc(root, "b")
    for pc, pristine in ((a, pristine_a), (b, pristine_b)):
        os.rmdir(pc["documents"])
        subprocess.run(["cp", "-a", pristine, pc["documents"]], check=True)
    calls_to = os.path.join(root, "calls.txt") if stats is not None and stats.get("count-calls") else None
    server = Peer(program, b, ["--server", "0"], compression, calls_to)
    port = server.wait_for("listening ").split()[1]
    relay = relayed(relay_program, delay_us, port)
    if relay:
        port = str(relay.port)
    client = Peer(program, a, ["--client", "127.0.0.1", port], compression)
    client.wait_for("status connected")
    server.wait_for("status connected")
    for command in ("sync-enable 0 1", "sync-rule 5", "sync-log " + a["dir"] + "/sync.log"):
        client.ask(command)
    first, line = timed(lambda: client.ask("sync-run"))
    assert " code 9 " in line, line
    if sync_after_first:
        synced, _ = timed(lambda: subprocess.run(["sync"], check=True))
        first += synced
    if stats is not None:
        stats["cpu first"] = process_stats(server.pid())["cpu"]
        stats["client cpu first"] = process_stats(client.process.pid)["cpu"]
    words = line.split()
    files = int(words[words.index("sent") + 1]) + int(words[words.index("received") + 1])
    again, line = timed(lambda: client.ask("sync-run"))
    assert " code 9 " in line and " sent 0 received 0 " in line, line
    client.close()
    if stats is not None:
        # The session's end: A has gone, and B has seen it go and let go of what it kept.
        server.wait_for("status disconnected")
        time.sleep(1)
        stats.update(process_stats(server.pid()), files=files)
    server.close()
    if calls_to:
        stats["calls"] = read_calls(calls_to)
    if relay:
        relay.close()
    return first, again


class RsyncDaemon:
    """An rsync daemon on 127.0.0.1 serving the folder `there` as module b, ready for calls."""

    def __init__(self, root, there, relay_program, delay_us):
        port = free_port()
        conf = os.path.join(root, "rsyncd.conf")
        with open(conf, "w") as f:
            f.write("use chroot = no\n[b]\n    path = %s\n    read only = no\n    uid = 0\n    gid = 0\n" % there)
        # Under time(1), whose wait gets the daemon's and its reaped processes' peak memory and CPU: the
        # daemon's own peak, read by this script's wait, would hold this script's memory from before the exec.
        self.usage = os.path.join(root, "rsyncd.usage")
        self.process = subprocess.Popen(["/usr/bin/time", "-f", "%M %U %S", "-o", self.usage, "rsync", "--daemon",
                                         "--no-detach", "--config=" + conf, "--port=%d" % port, "--address=127.0.0.1",
                                         "--log-file=" + os.path.join(root, "rsyncd.log")])
        self.relay = relayed(relay_program, delay_us, port)
        self.url = "rsync://127.0.0.1:%d/b/" % (self.relay.port if self.relay else port)
        for _ in range(100):
            if subprocess.run(["rsync", self.url], capture_output=True).returncode == 0:
                break
            time.sleep(0.05)

    def close(self):
        """Stops the daemon: its peak memory (MiB) and CPU time (s), with the processes it forked."""
        time.sleep(0.2)  # the daemon reaps the last connection's processes
        with open("/proc/%d/task/%d/children" % (self.process.pid, self.process.pid)) as f:
            os.kill(int(f.read().split()[0]), signal.SIGTERM)
        self.process.wait()
        if self.relay:
            self.relay.close()
        with open(self.usage) as f:
            peak_kib, user, system = f.read().split("\n")[-2].split()
        return {"VmHWM": int(peak_kib) / 1024.0, "cpu first": float(user) + float(system)}


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def rsync_runs(root, pristine_a, pristine_b, relay_program, delay_us, options=(), stats=None):
    here, there = os.path.join(root, "rsync-a"), os.path.join(root, "rsync-b")
    subprocess.run(["cp", "-a", pristine_a, here], check=True)
    subprocess.run(["cp", "-a", pristine_b, there], check=True)

    def both_ways(url):
        subprocess.run(["rsync", "-au"] + list(options) + [here + "/", url], check=True)
        subprocess.run(["rsync", "-au"] + list(options) + [url, here + "/"], check=True)

    # A daemon for each run, so that what it used in the first run is measured alone.
    daemon = RsyncDaemon(root, there, relay_program, delay_us)
    client_cpu = children_cpu()
    first, _ = timed(lambda: both_ways(daemon.url))
    client_cpu = children_cpu() - client_cpu
    served = daemon.close()
    if stats is not None:
        stats.update(served, **{"client cpu first": client_cpu})
    daemon = RsyncDaemon(root, there, relay_program, delay_us)
    again, _ = timed(lambda: both_ways(daemon.url))
    daemon.close()
    return first, again


# The calls a copy put in place makes on the serving peer beyond the channel's own.
CALLS_SHOWN = ("statx", "fstatfs", "openat", "close", "newfstatat", "flock", "renameat2")
# The waits of the channel's threads, whose number follows the timing of the run (and
# strace's slowing down) more than the work.
WAITS = ("futex", "poll", "sched_yield", "nanosleep", "clock_nanosleep")


def work_calls(calls):
    """The system calls but the waits."""
    return calls.get("total", 0) - sum(calls.get(name, 0) for name in WAITS)


def first_run_cpu(stats):
    return ", first run CPU: serving %.2f s, other %.2f s" % (stats["cpu first"], stats["client cpu first"])


def describe_serving(stats):
    if "VmRSS" not in stats:  # rsync's daemon
        return "peak %.1f MiB" % stats["VmHWM"] + first_run_cpu(stats)
    text = "peak %.1f MiB, at the session's end %.1f MiB, CPU %.2f s" % (stats["VmHWM"], stats["VmRSS"],
                                                                       stats["cpu"]) + first_run_cpu(stats)
    if "calls" in stats:
        per_file = lambda name: stats["calls"].get(name, 0) / max(stats["files"], 1)
        text += ", %d files, %d system calls (%.2f a file), %.2f a file besides the waits (%s)" % (
            stats["files"], stats["calls"].get("total", 0), per_file("total"),
            work_calls(stats["calls"]) / max(stats["files"], 1),
            ", ".join("%s %.2f" % (name, per_file(name)) for name in CALLS_SHOWN + WAITS))
        text += "\n  every call a file: " + ", ".join(
            "%s %.3f" % (name, per_file(name)) for name in sorted(stats["calls"]) if per_file(name) >= 0.001)
    return text


def summarise_serving(serving):
    print("serving peer, median over the rounds:")
    for kind, runs in serving.items():
        median = lambda key: statistics.median(r[key] for r in runs)
        if "VmRSS" in runs[0]:
            line = "  %-8s peak %.1f MiB, at the session's end %.1f MiB, CPU %.2f s" % (
                kind, median("VmHWM"), median("VmRSS"), median("cpu"))
        else:
            line = "  %-8s peak %.1f MiB" % (kind, median("VmHWM"))
        line += ", first run CPU: serving %.2f s, other %.2f s" % (median("cpu first"), median("client cpu first"))
        if runs and "calls" in runs[0]:
            line += ", system calls a file %.2f, besides the waits %.2f" % (
                statistics.median(r["calls"].get("total", 0) / max(r["files"], 1) for r in runs),
                statistics.median(work_calls(r["calls"]) / max(r["files"], 1) for r in runs))
        print(line)
    if "against" in serving and serving["against"]:
        for key, name in (("VmHWM", "serving peer's peak memory"),
                          ("VmRSS", "serving peer's memory at the session's end"), ("cpu", "serving peer's CPU"), ("cpu first", "serving peer's first run CPU"),
                          ("client cpu first", "other peer's first run CPU")):
            pairs = [e[key] / o[key] for e, o in zip(serving["engine"], serving["against"]) if o[key]]
            if pairs:
                print("engine / against, %s, per round: median %.2f (%.2f to %.2f)" %
                      (name, statistics.median(pairs), min(pairs), max(pairs)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--work", default=os.environ.get("QUOLVEX_BENCH_DIR", os.getcwd()))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--compression", action="store_true",
                        help="the peers compress payloads (zstd 3, as over the cable); by default they do not, "
                             "as the TCP channels that discovery makes")
    parser.add_argument("--tree", choices=("mixed", "small", "large", "large-new", "large-changed"), default="mixed")
    parser.add_argument("--large-mib", type=int, default=2048,
                        help="size of the large tree's new file in MiB; its changed file is half of it")
    parser.add_argument("--relay", help="the DelayRelay program (bench/DelayRelay.cpp)")
    parser.add_argument("--delay-us", type=int, default=0, help="delay of the relay in each direction")
    parser.add_argument("--against", help="another build's quolvex_peer, run beside this one in every round")
    parser.add_argument("--serving-stats", action="store_true",
                        help="measure the serving peer: peak memory, memory at the session's end, CPU")
    parser.add_argument("--rsync-fsync", action="store_true",
                        help="time rsync --fsync too, which syncs every file it writes")
    parser.add_argument("--against-sync", action="store_true",
                        help="time a sync after the against build's first run, as part of it")
    parser.add_argument("--count-calls", action="store_true",
                        help="run the serving peer under strace -f -c and print its system calls per file")
    args = parser.parse_args()
    if args.delay_us and not args.relay:
        parser.error("--delay-us needs --relay")
    relay_program = os.path.abspath(args.relay) if args.relay else None
    program = os.path.abspath(args.peer)
    top = tempfile.mkdtemp(prefix="sync-bench-", dir=os.path.abspath(args.work))
    try:
        pristine_a, pristine_b = os.path.join(top, "pristine-a"), os.path.join(top, "pristine-b")
        if args.tree.startswith("large"):
            for pristine in (pristine_a, pristine_b):
                os.makedirs(pristine)
            files = args.tree.split("-")[1:] or ["new", "changed"]
            generate_large(pristine_a, pristine_b, 1, args.large_mib, files)
        else:
            (generate_small if args.tree == "small" else generate)(pristine_a, pristine_b, 1)
        kinds = ["engine", "rsync"] + (["against"] if args.against else []) + (
            ["rsync --fsync"] if args.rsync_fsync else [])
        results = {kind + " " + run: [] for kind in kinds for run in ("first", "no-op")}
        measured = args.serving_stats or args.count_calls
        serving = {kind: [] for kind in kinds if not kind.startswith("rsync") or args.serving_stats}
        for i in range(args.repeat):
            # Each in turn first: a run right after the other's copies were removed writes
            # into memory that the virtual machine still backs, see bench/README.md.
            for kind in kinds[i % len(kinds):] + kinds[:i % len(kinds)]:
                root = os.path.join(top, "%s-%d" % (kind.replace(" --", "-"), i))
                os.makedirs(root)
                stats = {"count-calls": args.count_calls} if measured else None
                if kind.startswith("rsync"):
                    stats = {} if args.serving_stats else None
                    first, again = rsync_runs(root, pristine_a, pristine_b, relay_program, args.delay_us,
                                              kind.split()[1:], stats)
                else:
                    first, again = engine_runs(program if kind == "engine" else os.path.abspath(args.against),
                                               root, pristine_a, pristine_b, args.compression, relay_program,
                                               args.delay_us, stats, kind == "against" and args.against_sync)
                if stats is not None:
                    serving[kind].append(stats)
                results[kind + " first"].append(first)
                results[kind + " no-op"].append(again)
                print("run %d, %s: first %.3f s, no-op %.3f s, load %.1f" % (i + 1, kind, first, again,
                                                                         os.getloadavg()[0]), flush=True)
                if stats is not None:
                    print("  serving peer: " + describe_serving(stats), flush=True)
                shutil.rmtree(root)
        print("%-19s %10s %10s %10s" % ("case", "median s", "min s", "max s"))
        for name, times in results.items():
            print("%-19s %10.3f %10.3f %10.3f" % (name, statistics.median(times), min(times), max(times)))
        for run in ("first", "no-op"):
            for kind in kinds:
                if kind != "rsync":
                    ratio = statistics.median(results[kind + " " + run]) / statistics.median(results["rsync " + run])
                    print("%s / rsync, %s run: %.2f" % (kind, run, ratio))
            for other in ("against", "rsync --fsync"):
                if other in kinds:
                    pairs = [e / o for e, o in zip(results["engine " + run], results[other + " " + run])]
                    print("engine / %s, %s run, per round: median %.2f (%.2f to %.2f)" %
                          (other, run, statistics.median(pairs), min(pairs), max(pairs)))
        if measured:
            summarise_serving(serving)
        print("load average (1 min) during the runs: %.1f to %.1f" % (min(LOADS), max(LOADS)))
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
