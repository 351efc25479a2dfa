#!/usr/bin/env python3
"""The remote screen end to end: two X displays and two processes over loopback TCP.

Display A is the captured screen, served by quolvex_rd_serve; the viewer,
quolvex_rd_view, runs on display B and polls. A scripted session on A (windows mapped,
moved, typed into) must leave the viewer's state equal to what `xwd -root` reads from A;
input the viewer sends must reach A; clicks made on B on the remote view (the
application's window, quolvex_rd_window), double and triple ones too, must reach A press
for press; keys pressed on B into the view must type on A what they type on B when both
displays have the same non-US layout, AltGr pressed as the <LVL3> key included; an
idle screen must give empty change sets; a screen of another depth must come over as a
full state; and a server whose session is closed must answer "no value" and drop input.

usage: two_displays.py SERVE VIEW TYPEPAD WINDOW
Exit 0 when all checks pass, 1 on a failure, 77 when no X server can be started here
(a failure instead under CI=true).
"""
import array
import ctypes
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 640, 480
# Caps on waits are what the event takes on an idle machine; a busy one is given this
# many times as long (CTest hands the build's factor over). A wait that sees its event
# ends at once, so only a wait that must time out grows longer.
PATIENCE = float(os.environ.get('QUOLVEX_TEST_PATIENCE', '5'))
failures = []


def check(condition, what):
    print(('ok   ' if condition else 'FAIL ') + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def eventually(pred, seconds=10.0, step=0.1):
    end = time.monotonic() + seconds * PATIENCE
    while True:
        if pred():
            return True
        if time.monotonic() > end:
            return False
        time.sleep(step)


class Tool:
    """A child process driven by lines on stdin; its stdout read line by line."""

    def __init__(self, args, env, quits=True):
        self.quits = quits
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.buffer = b''
        self.lines = []

    def send(self, line):
        self.proc.stdin.write((line + '\n').encode())
        self.proc.stdin.flush()

    def wait_for(self, prefix, seconds=20.0):
        """The first unread line that starts with prefix, or None after the time-out."""
        end = time.monotonic() + seconds * PATIENCE
        while True:
            for i, line in enumerate(self.lines):
                if line.startswith(prefix):
                    del self.lines[i]
                    return line
            left = end - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.buffer += chunk
            *done, self.buffer = self.buffer.split(b'\n')
            self.lines += [d.decode(errors='replace') for d in done]

    def forget(self):
        """Reads what the tool said so far and forgets it."""
        self.wait_for('\0', 0.2 / PATIENCE)
        self.lines = []

    def ask(self, command, prefix=None):
        self.send(command)
        return self.wait_for(prefix or command.split()[0])

    def stop(self):
        if self.proc.poll() is None and self.quits:
            try:
                self.send('quit')
                self.proc.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        elif self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


class Xvfb:
    def __init__(self, depth):
        args = ['Xvfb', '-screen', '0', '%dx%dx%d' % (WIDTH, HEIGHT, depth), '-nolisten', 'tcp', '-noreset']
        read, write = os.pipe()
        self.proc = subprocess.Popen(args + ['-displayfd', str(write)], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        self.number = number
        self.display = ':' + number
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop('WAYLAND_DISPLAY', None)
        self.env.pop('XDG_SESSION_TYPE', None)
        self.up = bool(number) and eventually(
            lambda: subprocess.run(['xdpyinfo'], env=self.env, capture_output=True).returncode == 0, 10)

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True).stdout

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def xwd_as_rgb565(x):
    """The root window of a display as xwd writes it, in 16-bit RGB565 pixels (a list of
    rows). The xwd header is read with its own byte order rules; pixels of 32 bits are
    cut to 5-6-5 bits, pixels of a 16-bit screen taken as they are."""
    dump = subprocess.run(['xwd', '-root', '-silent'], env=x.env, capture_output=True).stdout
    field = lambda i: int.from_bytes(dump[4 * i:4 * i + 4], 'big')
    header, width, height, byte_order, bpp, bpl, ncolors = (field(0), field(4), field(5), field(7), field(11),
                                                            field(12), field(19))
    start = header + ncolors * 12
    rows = []
    code = {32: 'I', 16: 'H'}[bpp]
    for y in range(height):
        row = array.array(code, dump[start + y * bpl:start + y * bpl + width * bpp // 8])
        if (byte_order == 1) != (sys.byteorder == 'big'):
            row.byteswap()
        if bpp == 32:
            row = array.array('H', [((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x1F) for p in row])
        rows.append(row)
    return width, height, rows


def viewer_rows(viewer, path):
    """The viewer's state as rows of 16-bit pixels, or None."""
    answer = viewer.ask('dump ' + path)
    if not answer or answer == 'dump none':
        return None
    with open(path, 'rb') as f:
        data = f.read()
    head, body = data.split(b'\n', 1)
    _, width, height, depth, stride = head.split()
    width, height, depth, stride = int(width), int(height), int(depth), int(stride)
    if depth != 16:
        return None
    return width, height, [array.array('H', body[y * stride:y * stride + width * 2]) for y in range(height)]


def same_screen(x, viewer, path, seconds=10.0):
    """Whether the viewer comes to hold what xwd reads from the captured screen. The
    screen is read again on every try, so that a screen still changing is followed."""
    return eventually(lambda: viewer_rows(viewer, path) == xwd_as_rgb565(x), seconds, 0.2)


def pointer(x):
    return x.run('xdotool', 'getmouselocation').split(' screen')[0]


def window_of(x, name):
    ids = x.run('xdotool', 'search', '--sync', '--onlyvisible', '--name', name).split()
    return ids[0] if ids else None


def keycodes(x):
    """The key codes of a display's keyboard by XKB key name, as xkbcomp writes its keymap."""
    keymap = subprocess.run(['xkbcomp', '-xkb', x.display, '-'], env=x.env, capture_output=True, text=True).stdout
    return {name: int(code) for name, code in re.findall(r'^\s*<(\w+)>\s*=\s*(\d+);', keymap, re.M)}


def press(x, codes):
    """Presses the keys of these key codes on display x in this order through XTest, and
    releases them in the reverse order."""
    xlib, xtest = ctypes.CDLL('libX11.so.6'), ctypes.CDLL('libXtst.so.6')
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    display = ctypes.c_void_p(xlib.XOpenDisplay(x.display.encode()))
    for code in codes:
        xtest.XTestFakeKeyEvent(display, code, 1, 0)
        xlib.XSync(display, 0)
        time.sleep(0.05)
    for code in reversed(codes):
        xtest.XTestFakeKeyEvent(display, code, 0, 0)
        xlib.XSync(display, 0)
        time.sleep(0.05)
    xlib.XCloseDisplay(display)


# Keys pressed on the viewer's display (chords of XKB key names, one after another) and
# the text they type there and must type on the captured display, with one layout on both.
LAYOUT_CASES = [
    ('fr', [['AE02']], 'é'),
    ('fr', [['LFSH', 'AE02']], '2'),
    ('fr', [['RALT', 'AD03']], '€'),
    ('fr', [['AD11'], ['AD03']], 'ê'),  # the dead circumflex, then e
    ('fr', [['AD01'], ['AC10'], ['AB07']], 'am,'),
    ('de', [['AD11'], ['AC10'], ['AE11']], 'üöß'),
    ('de', [['LFSH', 'AD11']], 'Ü'),
    ('de', [['RALT', 'AD03']], '€'),
    ('de', [['AD06'], ['AB01']], 'zy'),
    ('de', [['AE12'], ['AD03']], 'é'),  # the dead acute, then e
]


def button_events(pad, releases, seconds=5.0):
    """The type pad's button lines ("click"/"release", X, Y, time) until that many
    releases came, or the time-out."""
    events = []
    while sum(1 for e in events if e[0] == 'release') < releases:
        line = pad.wait_for('', seconds)
        if line is None:
            break
        if line.startswith(('click ', 'release ')):
            kind, x, y, t = line.split()
            events.append((kind, int(x), int(y), int(t)))
    return events


def primary(x):
    return subprocess.run(['xclip', '-o', '-selection', 'primary'], env=x.env, capture_output=True,
                          text=True).stdout


def check_clicks(a, b, pad):
    """Single, double and triple clicks made with the mouse on the view on display B: every
    press and release reaches display A in order, and A's own toolkit takes two of them as
    the double click that selects a word."""
    for count in (1, 2, 3):
        pad.forget()
        # A place of its own each time: a move to where the pointer is already never ends.
        b.run('xdotool', 'mousemove', '--sync', str(140 + 10 * count), '90', 'click', '--repeat', str(count),
              '--delay', '120', '1')
        events = button_events(pad, count)
        kinds = [e[0] for e in events]
        places = {(e[1], e[2]) for e in events}
        gaps = [later[3] - earlier[3] for earlier, later in zip(events[::2], events[2::2])]
        check(kinds == ['click', 'release'] * count and len(places) == 1,
              'a %d-fold click on the view gives %d presses and releases in order on the other display '
              '(%s; %s ms between presses)' % (count, count, kinds, gaps))
    # A text editor of the other display judges the clicks by its own double-click time,
    # made generous so that a loaded machine's delays do not split the clicks: a double
    # click selects the word under the pointer.
    work = tempfile.mkdtemp(prefix='rd-clicks-')
    word = 'x' * 24
    path = os.path.join(work, 'words.txt')
    with open(path, 'w') as f:
        f.write(('%s %s\n' % (word, 'y' * 24)) * 30)
    subprocess.run(['xrdb', '-merge'], input='*multiClickTime: 2000\n', env=a.env, text=True)
    editor = subprocess.Popen(['xedit', '-geometry', '420x300+180+150', path], env=a.env, stderr=subprocess.DEVNULL)
    try:
        if check(window_of(a, 'xedit') is not None, 'a text editor is open on display A'):
            # Half-way down the editor, a few characters into the first word of a line.
            b.run('xdotool', 'mousemove', '--sync', '230', '320', 'click', '--repeat', '2', '--delay', '120', '1')
            got = []
            eventually(lambda: got.append(primary(a).rstrip('\n')) or got[-1] == word, 10)
            check(got[-1] == word, 'a double click through the view selects a word on the other display (%r)' % got[-1])
    finally:
        editor.terminate()
        editor.wait()
        shutil.rmtree(work, ignore_errors=True)


def level3_keys(x):
    """The XKB key names of a display's keyboard whose first group has a third level, and
    the name of the level-3 key itself."""
    keymap = subprocess.run(['xkbcomp', '-xkb', x.display, '-'], env=x.env, capture_output=True, text=True).stdout
    symbols = keymap[keymap.index('xkb_symbols'):]
    names = []
    for name, body in re.findall(r'key <(\w+)>\s*\{(.*?)\};', symbols, re.S):
        levels = re.search(r'symbols\[Group1\]\s*=\s*\[([^\]]*)\]', body) or re.search(r'^\s*\[([^\]]*)\]', body)
        if levels:
            syms = [s.strip() for s in levels.group(1).split(',')]
            if len(syms) >= 3 and syms[2] not in ('NoSymbol', syms[0]):
                names.append(name)
    return names


def check_level3(a, b, pad, layout):
    """Every key of the layout that has a third level, pressed with the <LVL3> key (the
    ISO_Level3_Shift key code that on-screen keyboards and typing tools press) on the
    view on display B, types on display A what the same keys type when pressed on A."""
    codes = keycodes(b)
    names = level3_keys(b)
    space = codes['SPCE']
    if not check(len(names) >= 10 and 'LVL3' in codes, 'the %s layout has level-3 keys (%d)' % (layout, len(names))):
        return
    time.sleep(0.3)

    def typed_by(x, keys):
        pad.forget()
        wanted = 0
        for name in keys:
            press(x, [codes['LVL3'], codes[name]])
            press(x, [space])  # a dead key's own character comes with the space
            wanted += 1
        text, spaces = '', 0
        while spaces < wanted:
            line = pad.wait_for('text ', 5)
            if line is None:
                break
            piece = line[len('text '):]
            spaces += piece.count(' ')
            text += piece
        return text

    here = typed_by(a, names)
    there = typed_by(b, names)
    check(here == there and '€' in here,
          'every level-3 key of the %s layout (%d) pressed with <LVL3> on the view types on the other display what '
          'it types there (%r, there %r)' % (layout, len(names), there, here))


def check_layouts(a, b, serve, window, pad, tools):
    """Keys pressed by key code on display B into the remote view reach display A as the
    same characters, with the same layout set on both displays."""
    server = Tool([serve], a.env)
    tools.append(server)
    port = server.wait_for('port ').split()[1]
    server.wait_for('session')
    view = Tool([window, '--port', port], b.env, quits=False)
    tools.append(view)
    if not check(view.wait_for('shown') == 'shown', 'the remote view window is shown on display B'):
        return
    check_clicks(a, b, pad)
    # The pointer over the type pad on both sides: on A the pad has the keyboard, on B the
    # view does (the desktop is shown at about one to one).
    b.run('xdotool', 'mousemove', '--sync', '150', '90')
    a.run('xdotool', 'search', '--name', '^quolvex typepad$', 'windowfocus', '--sync')
    time.sleep(0.5)
    current = None
    for layout, chords, text in LAYOUT_CASES:
        if layout != current:
            current = layout
            a.run('setxkbmap', '-layout', layout)
            b.run('setxkbmap', '-layout', layout)
            codes = keycodes(b)
            time.sleep(0.3)
        pad.forget()
        for chord in chords:
            press(b, [codes[name] for name in chord])
        typed = ''
        while len(typed) < len(text):
            line = pad.wait_for('text ', 5)
            if line is None:
                break
            typed += line[len('text '):]
        check(typed == text, 'keys of the %s layout type %r on the other display (%r)' % (layout, text, typed))
    for layout in ('fr', 'de'):
        a.run('setxkbmap', '-layout', layout)
        b.run('setxkbmap', '-layout', layout)
        check_level3(a, b, pad, layout)
    for x in (a, b):
        x.run('setxkbmap', '-layout', 'us')
    view.stop()
    server.stop()


def main():
    serve, view, typepad, window = sys.argv[1:5]
    if not shutil.which('Xvfb'):
        return skip('Xvfb is not installed')
    a, b = Xvfb(24), Xvfb(24)
    if not (a.up and b.up):
        return skip('Xvfb cannot be started here')
    work = tempfile.mkdtemp(prefix='rd-two-displays-%d-' % os.getpid())
    path = os.path.join(work, 'state.rdimg')
    tools = []
    apps = []
    try:
        server = Tool([serve], a.env)
        tools.append(server)
        port = server.wait_for('port ').split()[1]
        check(server.wait_for('session') == 'session open', 'the server opens its session')
        viewer = Tool([view, '--port', port], b.env)
        tools.append(viewer)
        if not check(viewer.wait_for('connected') == 'connected', 'the viewer on display B connects'):
            return 1

        # The scripted session on A.
        a.run('xsetroot', '-solid', '#305070')
        check(same_screen(a, viewer, path), 'a new background reaches the viewer')
        pad = Tool([typepad, '50', '40', '300', '100'], a.env, quits=False)
        tools.append(pad)
        check(pad.wait_for('mapped') == 'mapped', 'the type pad is mapped')
        apps.append(subprocess.Popen(['xmessage', '-geometry', '+380+60', 'remote screen'], env=a.env,
                                     stderr=subprocess.DEVNULL))
        apps.append(subprocess.Popen(['xeyes', '-geometry', '160x120+420+300'], env=a.env))
        message = window_of(a, '^xmessage$')
        window_of(a, '^xeyes$')
        check(same_screen(a, viewer, path), 'mapped windows reach the viewer')
        for x, y in ((300, 250), (20, 330), (470, 20)):
            a.run('xdotool', 'windowmove', '--sync', message, str(x), str(y))
            check(same_screen(a, viewer, path), 'a window moved to %d,%d reaches the viewer' % (x, y))
        a.run('xdotool', 'mousemove', '--sync', '150', '90')
        a.run('xdotool', 'type', '--delay', '30', 'Hello, screen')
        check(pad.wait_for('key n') and same_screen(a, viewer, path), 'text typed into a window reaches the viewer')
        a.run('xdotool', 'windowunmap', '--sync', message)
        check(same_screen(a, viewer, path), 'an unmapped window is gone from the viewer')

        # Input from the viewer reaches A.
        check(viewer.ask('mouse 123 45', 'mouse') == 'mouse sent' and
              eventually(lambda: pointer(a) == 'x:123 y:45'), "the viewer's pointer move reaches display A")
        viewer.ask('mouse 200 100', 'mouse')
        eventually(lambda: pointer(a) == 'x:200 y:100')
        viewer.ask('key 81', 'key')  # Q
        check(pad.wait_for('key q', 5) is not None, "the viewer's key reaches the window under the pointer")
        viewer.ask('click 210 110', 'click')
        line = pad.wait_for('click ', 5)
        check(line is not None and line.split()[1:3] == ['158', '68'],
              "the viewer's click reaches the window at its place (%s)" % line)
        check(same_screen(a, viewer, path), "the viewer's typing shows in the viewer's state")
        check_layouts(a, b, serve, window, pad, tools)

        # An idle screen: empty change sets, each a small answer, and no updates.
        for app in apps[1:]:
            app.terminate()
            app.wait()
        check(same_screen(a, viewer, path), 'closed windows are gone from the viewer')
        time.sleep(0.5)
        before = viewer.ask('updates')
        time.sleep(1.5)
        check(viewer.ask('updates') == before, 'an idle screen changes nothing in the viewer (%s)' % before)
        answer = viewer.ask('changes 50')
        fields = dict(f.split('=') for f in answer.split()[1:])
        check(fields['answered'] == '50' and fields['empty'] == '50',
              'an idle screen answers every poll with an empty change set (%s)' % answer)
        check(int(fields['bytes']) <= 50 * 64, 'an idle poll costs one small answer (%s bytes for 50)' % fields['bytes'])

        # The server with its session closed: "no value", and input is dropped.
        closed = Tool([serve, '--closed'], a.env)
        tools.append(closed)
        closed_port = closed.wait_for('port ').split()[1]
        check(closed.wait_for('session') == 'session closed', 'a second server starts with its session closed')
        peeker = Tool([view, '--port', closed_port], b.env)
        tools.append(peeker)
        check(peeker.wait_for('connected') == 'connected', 'a viewer connects to the closed server')
        check(peeker.ask('refresh') == 'refresh none', 'a closed session answers a full state with no value')
        answer = peeker.ask('changes 5')
        check(answer.startswith('changes answered=0 '), 'a closed session answers changes with no value (%s)' % answer)
        where = pointer(a)
        pad.forget()
        peeker.ask('mouse 300 300', 'mouse')
        peeker.ask('key 90', 'key')  # Z, to the type pad if it got through
        peeker.ask('refresh')  # answered after the input was handled
        time.sleep(0.5)
        check(pointer(a) == where, 'a closed session drops pointer input')
        check(pad.wait_for('key', 0.5) is None, 'a closed session drops key input')
        check(closed.ask('open') == 'open 1' and peeker.ask('refresh') == 'refresh %d %d' % (WIDTH, HEIGHT),
              'the same server serves once its session is opened')
        check(closed.ask('close') == 'close 1' and peeker.ask('refresh') == 'refresh none',
              'and answers no value again once it is closed')
        peeker.stop()
        closed.stop()

        # Another depth: an X server's root depth is fixed while it runs, so the screen is
        # started again at 16 bits, on a display number of its own (the freed one may be
        # taken at once by another X server on this machine); the server starts again with
        # it on the same port, and the viewer's first poll over the new connection brings a
        # full state.
        pad.stop()
        for app in apps:
            app.terminate()
            app.wait()
        apps.clear()
        server.stop()
        a.stop()
        a = Xvfb(16)
        if check(a.up, 'display A comes back at depth 16'):
            check(' 16 planes' in a.run('xdpyinfo'), 'its root window has 16 planes')
            server = Tool([serve, '--port', port], a.env)
            tools.append(server)
            check(server.wait_for('session') == 'session open', 'the server serves the 16-bit screen')
            a.run('xsetroot', '-solid', '#c08040')
            check(viewer.ask('reconnect ' + port, 'connected') == 'connected', 'the viewer connects again')
            check(same_screen(a, viewer, path), "the 16-bit screen comes over whole to the viewer")
            apps.append(subprocess.Popen(['xmessage', '-geometry', '+100+100', 'sixteen bits'], env=a.env,
                                         stderr=subprocess.DEVNULL))
            window_of(a, '^xmessage$')
            check(same_screen(a, viewer, path), 'and its changes after that')
    finally:
        for tool in tools:
            tool.stop()
        for app in apps:
            app.terminate()
            app.wait()
        a.stop()
        b.stop()
        shutil.rmtree(work, ignore_errors=True)
    print('%d failure(s)' % len(failures))
    return 1 if failures else 0


def skip(reason):
    if os.environ.get('CI') == 'true':
        print('FAIL: ' + reason)
        return 1
    print('SKIP: ' + reason)
    return 77


if __name__ == '__main__':
    sys.exit(main())
