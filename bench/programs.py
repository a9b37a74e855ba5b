"""What the Python benchmarks share: a free loopback port, waiting for a line a started
program prints, and a room (a hub with a virtual processor) to measure against."""
import os
import re
import socket
import subprocess
import threading


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(stream, pattern):
    for line in stream:
        if re.search(pattern, line):
            return line
    raise SystemExit(f'ended before {pattern!r}')


def start_room(hub_path, vproc_path, folder, device_options=''):
    """A virtual processor on a pty in `folder` and a hub owning it as room1 on a free
    loopback port: (vproc, hub, port). The processor takes front-panel commands on its
    standard input; both programs' output is read on and thrown away."""
    env = dict(os.environ, XDG_RUNTIME_DIR=folder)
    tty = os.path.join(folder, 'ttyZQ')
    vproc = subprocess.Popen([vproc_path, '--link', tty], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True, bufsize=1, env=env)
    wait_for(vproc.stdout, re.escape(tty))
    threading.Thread(target=lambda: [None for _ in vproc.stdout], daemon=True).start()
    port = free_port()
    hub = subprocess.Popen([hub_path, '--listen', f'127.0.0.1:{port}', '--no-unix-socket',
                            '--device', f'room1={tty}{device_options}'], stdout=subprocess.PIPE, text=True, env=env)
    wait_for(hub.stdout, 'listening on http')
    threading.Thread(target=lambda: [None for _ in hub.stdout], daemon=True).start()
    return vproc, hub, port
