#!/usr/bin/env python3
"""Remote screen against a VNC server: the same scripted session on the same kind of
display, read once by our viewer from quolvex_rd_serve and once by a libvncclient viewer
from x11vnc, both at 16 bits per pixel (RGB565), in one run.

usage: remote_display_bench.py BUILD_DIR [--steps N] [--interval MS] [--rounds R] [--idle S]
                                          [--delay-us US] [--rate BYTES_PER_S]

BUILD_DIR is a build with -DQUOLVEX_BUILD_BENCH=ON (it holds bench/RemoteDisplayScene,
bench/RemoteDisplayReader, bench/VncReader, bench/DelayRelay and
common/remotedisplay/quolvex_rd_serve). Needs Xvfb, x11vnc and ss; installs nothing.

With --delay-us or --rate both viewers reach their server through bench/DelayRelay,
which holds every byte that long in each direction and, with a rate, lets through at
most that many bytes per second each way. The sides take turns going first, round by
round, so that a change of the machine's load falls on both.

Per side and round, on a fresh 1024x768x24 Xvfb: the scene builds its windows, the server
starts, the viewer connects and shows the scene's first marker; then the scene plays its
steps at the given pace, and the screen stays idle for a while. Measured:
- bytes on the wire: TCP payload of the server's connection both ways (ss: bytes_acked
  sent plus bytes_received), for the session and for the idle time;
- update latency per step: from the moment the X server had drawn the step to the first
  picture the viewer holds that shows that step or a later one;
- pictures per second the viewer received during the session;
- CPU time (user + system) of the server process and of the viewer process;
- idle cost: bytes and CPU per second of the idle screen.
"""
import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time

TICK = os.sysconf('SC_CLK_TCK')


class Lines:
    """A child process whose stdout lines are collected on a thread."""

    def __init__(self, args, env, **kw):
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True, **kw)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.strip())
                self.cond.notify_all()

    def wait(self, pred, seconds=30):
        end = time.monotonic() + seconds
        with self.cond:
            while True:
                for line in self.lines:
                    if pred(line):
                        return line
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def send(self, line):
        self.proc.stdin.write(line + '\n')
        self.proc.stdin.flush()

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def cpu_seconds(pid):
    fields = open('/proc/%d/stat' % pid).read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def wire_bytes(port):
    out = subprocess.run(['ss', '-tinH', 'state', 'established', '( sport = :%d )' % port],
                         capture_output=True, text=True).stdout
    sent = sum(int(v) for v in re.findall(r'bytes_acked:(\d+)', out))
    received = sum(int(v) for v in re.findall(r'bytes_received:(\d+)', out))
    return sent, received


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def start_xvfb():
    read, write = os.pipe()
    proc = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1024x768x24', '-nolisten', 'tcp',
                             '-noreset'], pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    env = dict(os.environ, DISPLAY=':' + number)
    env.pop('WAYLAND_DISPLAY', None)
    return proc, env


def start_ours(build, env):
    server = Lines([os.path.join(build, 'common/remotedisplay/quolvex_rd_serve')], env)
    port = int(server.wait(lambda l: l.startswith('port ')).split()[1])
    server.wait(lambda l: l.startswith('session'))
    return server, port, [os.path.join(build, 'bench/RemoteDisplayReader'), str(port)]


def start_x11vnc(build, env):
    port = free_port()
    server = Lines(['x11vnc', '-rfbport', str(port), '-localhost', '-nopw', '-forever', '-shared', '-quiet'], env,
                   stderr=subprocess.DEVNULL)
    server.wait(lambda l: l.startswith('PORT='))
    return server, port, [os.path.join(build, 'bench/VncReader'), str(port)]


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def through_relay(build, env, port, args):
    """A DelayRelay in front of the server's port, or None when the link is direct."""
    if not args.delay_us and not args.rate:
        return None, port
    relay = Lines([os.path.join(build, 'bench/DelayRelay'), '0', str(port), str(args.delay_us), str(args.rate)], env)
    line = relay.wait(lambda l: l.startswith('listening '))
    if not line:
        raise RuntimeError('the relay did not start')
    return relay, int(line.split()[1])


def run_side(build, start, args):
    xvfb, env = start_xvfb()
    scene = server = reader = relay = None
    try:
        scene = Lines([os.path.join(build, 'bench/RemoteDisplayScene'), str(args.steps), str(args.interval)], env)
        if not scene.wait(lambda l: l == 'ready'):
            raise RuntimeError('the scene did not start')
        server, port, reader_args = start(build, env)
        relay, viewer_port = through_relay(build, env, port, args)
        reader = Lines(reader_args[:-1] + [str(viewer_port)], env)
        if reader.wait(lambda l: l.startswith('connected') or l.startswith('error')) != 'connected':
            raise RuntimeError('the viewer did not connect')
        if not reader.wait(lambda l: l.startswith('frame 1 ')):
            raise RuntimeError('the viewer did not show the first marker')
        time.sleep(0.5)
        b0, c0, r0, t0 = wire_bytes(port), cpu_seconds(server.proc.pid), cpu_seconds(reader.proc.pid), time.monotonic()
        scene.send('go')
        scene.wait(lambda l: l == 'done', args.steps * args.interval / 1000 + 60)
        last = args.steps + 1
        reader.wait(lambda l: l.startswith('frame ') and int(l.split()[1]) >= last, 5)
        b1, c1, r1, t1 = wire_bytes(port), cpu_seconds(server.proc.pid), cpu_seconds(reader.proc.pid), time.monotonic()
        frames_session = sum(1 for l in list(reader.lines) if l.startswith('frame '))
        time.sleep(args.idle)
        b2, c2, r2, t2 = wire_bytes(port), cpu_seconds(server.proc.pid), cpu_seconds(reader.proc.pid), time.monotonic()
        frames_idle = sum(1 for l in list(reader.lines) if l.startswith('frame ')) - frames_session
        steps = {int(l.split()[1]): int(l.split()[2]) for l in scene.lines if l.startswith('step ')}
        frames = [(int(l.split()[1]), int(l.split()[2])) for l in reader.lines if l.startswith('frame ')]
        latencies, missed = [], 0
        for step, drawn in steps.items():
            seen = next((t for s, t in frames if s >= step and t >= drawn - 1), None)
            if seen is None:
                missed += 1
            else:
                latencies.append((seen - drawn) / 1e6)
        session = t1 - t0
        return {
            'bytes': sum(b1) - sum(b0),
            'p50': statistics.median(latencies) if latencies else float('nan'),
            'p95': percentile(latencies, 95) if latencies else float('nan'),
            'missed': missed,
            'fps': frames_session / session,
            'server_cpu': c1 - c0,
            'viewer_cpu': r1 - r0,
            'session': session,
            'idle_bytes_s': (sum(b2) - sum(b1)) / (t2 - t1),
            'idle_server_cpu_s': (c2 - c1) / (t2 - t1),
            'idle_viewer_cpu_s': (r2 - r1) / (t2 - t1),
            'idle_frames': frames_idle,
        }
    finally:
        for p in (reader, relay, server):
            if p:
                p.stop()
        if scene:
            scene.stop(signal.SIGKILL)
        xvfb.terminate()
        xvfb.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build')
    parser.add_argument('--steps', type=int, default=400)
    parser.add_argument('--interval', type=int, default=20)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--idle', type=float, default=5.0)
    parser.add_argument('--delay-us', type=int, default=0)
    parser.add_argument('--rate', type=int, default=0)
    args = parser.parse_args()
    sides = [('ours', start_ours), ('x11vnc', start_x11vnc)]
    results = {name: [] for name, _ in sides}
    for r in range(args.rounds):
        for name, start in (sides if r % 2 == 0 else sides[::-1]):
            result = run_side(args.build, start, args)
            results[name].append(result)
            load = open('/proc/loadavg').read().split()[0]
            print('round %d %-7s load=%s ' % (r + 1, name, load) + ' '.join('%s=%.4g' % kv for kv in result.items()),
                  flush=True)
    keys = ['bytes', 'p50', 'p95', 'missed', 'fps', 'server_cpu', 'viewer_cpu', 'idle_bytes_s', 'idle_server_cpu_s',
            'idle_viewer_cpu_s', 'idle_frames']
    link = 'direct' if not (args.delay_us or args.rate) else 'relay: %d us each way, %s' % (
        args.delay_us, '%d bytes/s' % args.rate if args.rate else 'no rate limit')
    print('\nmedian of %d rounds, %d steps every %d ms, %s, load average %s' % (
        args.rounds, args.steps, args.interval, link, ' '.join(open('/proc/loadavg').read().split()[:3])))
    print('| measure | ' + ' | '.join(name for name, _ in sides) + ' |')
    print('|---|' + '---|' * len(sides))
    for key in keys:
        print('| %s | ' % key + ' | '.join('%.4g' % statistics.median(r[key] for r in results[name])
                                           for name, _ in sides) + ' |')


if __name__ == '__main__':
    sys.exit(main())
