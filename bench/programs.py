"""What the Python benchmarks share: a free loopback port, and waiting for a line a
started program prints."""
import re
import socket


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(stream, pattern):
    for line in stream:
        if re.search(pattern, line):
            return line
    raise SystemExit(f'ended before {pattern!r}')
