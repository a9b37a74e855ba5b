#!/usr/bin/env python3
"""The venue at scale: N virtual processors (each on its own --listen port), served by
H zq-hubs, all on one mosquitto. Measures a command published on MQTT to its frame at
the processor (the processor's log stamp, in ms), a front-panel change to its state
message, and the hubs' CPU time and memory per processor.

Usage: bench/venue.py BUILD_DIR [PROCESSORS] [HUBS] [SAMPLES]
"""
import os, select, socket, statistics, subprocess, sys, tempfile, time, datetime

build, n, hubs, samples = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 10, \
    int(sys.argv[3]) if len(sys.argv) > 3 else 1, int(sys.argv[4]) if len(sys.argv) > 4 else 200
vproc, hub = f"{build}/vproc/zq-vproc", f"{build}/hub/zq-hub"
work = tempfile.mkdtemp(prefix="zq-venue-")


def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p


def wait_port(port):
    for _ in range(500):
        try:
            socket.create_connection(("127.0.0.1", port), 0.1).close(); return
        except OSError:
            time.sleep(0.01)
    sys.exit(f"nothing listens on {port}")


procs = []
broker_port = free_port()
with open(f"{work}/m.conf", "w") as f:
    f.write(f"listener {broker_port} 127.0.0.1\nallow_anonymous true\nmax_queued_messages 100000\n")
procs.append(subprocess.Popen(["mosquitto", "-c", f"{work}/m.conf"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
wait_port(broker_port)

rooms = []
for i in range(n):
    port = free_port()
    log = open(f"{work}/room{i}.log", "w")
    p = subprocess.Popen([vproc, "--listen", f"tcp://127.0.0.1:{port}"], stdin=subprocess.PIPE,
                         stdout=log, stderr=log)
    rooms.append((p, port))
    procs.append(p)
for _, port in rooms:
    wait_port(port)

sub = subprocess.Popen(["stdbuf", "-oL", "mosquitto_sub", "-p", str(broker_port), "-v", "-t", "zq/+/MicVolume",
                        "-t", "zq/+/availability", "-t", "zq/+/MicVolume/set"], stdout=subprocess.PIPE, bufsize=0)
hub_procs = []
for h in range(hubs):
    args = [hub, "--listen", "127.0.0.1:0", "--no-unix-socket", "--presets", f"{work}/presets",
            "--mqtt", f"127.0.0.1:{broker_port}"]
    os.makedirs(f"{work}/h{h}", exist_ok=True)
    with open(f"{work}/h{h}/c.json", "w") as f:
        f.write('{"mqtt": {"broker": "127.0.0.1:%d", "clientId": "venue-hub-%d"}}' % (broker_port, h))
    args += ["--config", f"{work}/h{h}/c.json"]
    for i in range(h, n, hubs):
        args += ["--device", f"room{i}=tcp://127.0.0.1:{rooms[i][1]}"]
    hp = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    hub_procs.append(hp); procs.append(hp)

buf = b""


def lines_until(want, deadline=10.0):
    """Reads the subscriber until a line in `want` arrives; the arrival time."""
    global buf
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            if line in want:
                return time.monotonic(), line
        r, _, _ = select.select([sub.stdout], [], [], 0.5)
        if r:
            buf += os.read(sub.stdout.fileno(), 65536)
    sys.exit(f"timed out waiting for {sorted(want)[:3]}")


online = {f"zq/room{i}/availability online".encode() for i in range(n)}
while online:
    _, line = lines_until(online, 30)
    online.discard(line)


def cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for l in f:
            if l.startswith("VmRSS"):
                return int(l.split()[1])
    return 0


cpu0, t0 = sum(cpu(p.pid) for p in hub_procs), time.monotonic()
change, command, broker = [], [], []
pubs = {}
for k in range(samples):
    i = k % n
    room, _ = rooms[i]
    value = 10 + k % 20
    # A front-panel change: the processor's stdin, then the state message.
    start = time.monotonic()
    room.stdin.write(f"set MicVolume {value}\n".encode()); room.stdin.flush()
    at, _ = lines_until({f"zq/room{i}/MicVolume {value}".encode()})
    change.append((at - start) * 1000)
    # A command on MQTT: published, then its frame in the processor's log.
    # Apart from the change: right after a processor's own frame the line is held for a
    # while (ZQ_VENUE_GAP=0 measures that case).
    time.sleep(float(os.environ.get("ZQ_VENUE_GAP", "0.3")))
    value2 = value + 1
    if i not in pubs:
        pubs[i] = subprocess.Popen(["mosquitto_pub", "-p", str(broker_port), "-l", "-t", f"zq/room{i}/MicVolume/set"],
                                   stdin=subprocess.PIPE)
        time.sleep(0.2)  # its connect, before the clock starts
    wall = datetime.datetime.now()
    pubstart = time.monotonic()
    pubs[i].stdin.write(f"{value2}\n".encode()); pubs[i].stdin.flush()
    seen, _ = lines_until({f"zq/room{i}/MicVolume/set {value2}".encode()})
    broker.append((seen - pubstart) * 1000)
    lines_until({f"zq/room{i}/MicVolume {value2}".encode()})
    with open(f"{work}/room{i}.log") as f:
        stamp = [l for l in f if f"<- MicVolume = {value2}" in l][-1].split()[0]
    frame = datetime.datetime.combine(wall.date(), datetime.datetime.strptime(stamp, "%H:%M:%S.%f").time())
    command.append((frame - wall).total_seconds() * 1000)
elapsed = time.monotonic() - t0
cpu1 = sum(cpu(p.pid) for p in hub_procs)
# The hubs at rest, over 5 s.
idle0 = sum(cpu(p.pid) for p in hub_procs); time.sleep(5); idle1 = sum(cpu(p.pid) for p in hub_procs)

memory = sum(rss(p.pid) for p in hub_procs)


def pct(xs, q):
    xs = sorted(xs); return xs[min(len(xs) - 1, int(q * len(xs)))]


print(f"processors {n}, hubs {hubs}, samples {samples}")
print(f"command -> frame (ms, log stamps): p50 {pct(command, .5):.1f}  p99 {pct(command, .99):.1f}")
print(f"command -> broker's copy (ms):    p50 {pct(broker, .5):.2f}  p99 {pct(broker, .99):.2f}")
print(f"change -> message (ms):           p50 {pct(change, .5):.2f}  p99 {pct(change, .99):.2f}")
print(f"hub CPU idle per processor:       {(idle1 - idle0) / 5 / n * 100:.3f} % of a core")
print(f"hub CPU sampling per processor:   {(cpu1 - cpu0) / elapsed / n * 100:.3f} % of a core")
print(f"hub memory per processor:         {memory / n:.0f} KiB (all hubs {memory / 1024:.1f} MiB)")
for p in list(pubs.values()) + [sub] + procs[::-1]:
    p.terminate()
for p in list(pubs.values()) + [sub] + procs:
    p.wait()
