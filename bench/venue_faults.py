#!/usr/bin/env python3
# Copyright 2026 The zq-panel Authors
# SPDX-License-Identifier: Apache-2.0
"""A venue under faults: one zq-hub, virtual processors on pseudo-terminals, on
--listen ports and behind ser2net with a relay whose delay changes, WebSocket clients
following the rooms, MQTT, and workers changing settings and mute over HTTP, MQTT, the
WebSocket and zq-ctl, while processors are killed and restarted, the hub is stopped,
killed during a download and restarted, and ser2net and the broker are restarted.

At the end every processor's own log is read against what each client was told:
toggles asked for and carried out, changes answered as done before the processor had
them, acknowledged values that do not stand, and every client's view against the
processor's state.

Usage: bench/venue_faults.py BUILD_DIR [--minutes M] [--pty N] [--listen N]
       [--ser2net N] [--clients N] [--workers N] [--seed S] [--keep]
Exit status 0 when every count that must be 0 is 0, 1 otherwise.
"""
import argparse
import asyncio
import base64
import concurrent.futures
import json
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import http.client

# Settings the workers own (each room's pair split between two workers), settings only
# the processor's front panel changes, and settings nobody touches but a download. Each
# is a plain number whose byte is its value.
OWNED_A = ["EchoLevel", "MicNoiseGate"]
OWNED_B = ["ReverbLevel", "EchoRepat"]
FRONT = ["EffectLevel", "ReverbDelay"]
RANGE = {"EchoLevel": 40, "MicNoiseGate": 40, "ReverbLevel": 40, "EchoRepat": 40,
         "EffectLevel": 40, "ReverbDelay": 40}
INTERFACES = ["http", "mqtt", "ws", "ctl"]


_taken = set()


def free_port():
    """A free port below the range the system gives outgoing connections, so that none of
    the run's own connections takes it before its server binds it again (a restart)."""
    while True:
        port = random.randint(20000, 32000)
        if port in _taken:
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        _taken.add(port)
        return port


def wait_port(port, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return True
        except OSError:
            time.sleep(0.02)
    return False


# ---------------------------------------------------------------------------------------
# The relay between the hub and ser2net: each chunk is held for the delay of the moment
# (the same schedule both ways), in order.

settled = False  # set by SIGUSR1: the run is over, the views are read on a steady line


def relay_delay(t, offset):
    if settled:
        return 0.040
    c = (t + offset) % 120.0
    if c < 30:
        return random.uniform(0.020, 0.040)  # chunks held 20-40 ms
    if c < 50:
        return 0.040  # steady
    if c < 70:
        return 0.040 + (c - 50) / 20 * 0.080  # rising 40 -> 120 ms
    if c < 80:
        return 0.040
    if c < 95:
        return 0.300  # a jump from 40 to 300 ms, after the line was learnt
    if c < 105:
        return 0.040
    if c < 106.5:
        return 0.600  # a spike
    return 0.040


def run_relay(spec):
    lines = json.loads(spec)

    def settle(*_):
        global settled
        settled = True
    signal.signal(signal.SIGUSR1, settle)

    async def pump(reader, writer, offset):
        # One queue a direction, written in order by one task: chunks never overtake.
        loop = asyncio.get_running_loop()
        queue = asyncio.Queue()

        async def write():
            while True:
                due, chunk = await queue.get()
                if chunk is None:
                    break
                await asyncio.sleep(max(0.0, due - loop.time()))
                if writer.is_closing():
                    break
                writer.write(chunk)
            writer.close()
        writing = asyncio.create_task(write())
        last = 0.0
        try:
            while True:
                chunk = await reader.read(65536)
                if not chunk:
                    break
                last = max(loop.time() + relay_delay(time.time(), offset), last)
                queue.put_nowait((last, chunk))
        except (ConnectionError, OSError):
            pass
        queue.put_nowait((0.0, None))
        await writing

    async def serve(listen, target, offset):
        async def accepted(r1, w1):
            try:
                r2, w2 = await asyncio.open_connection("127.0.0.1", target)
            except OSError:
                w1.close()
                return
            await asyncio.gather(pump(r1, w2, offset), pump(r2, w1, offset))
        server = await asyncio.start_server(accepted, "127.0.0.1", listen, reuse_address=True)
        await server.serve_forever()

    async def main():
        await asyncio.gather(*(serve(l, t, o) for l, t, o in lines))
    asyncio.run(main())


# ---------------------------------------------------------------------------------------
# A WebSocket client and an MQTT client, as small as the run needs.

class WebSocket:
    def __init__(self, reader, writer):
        self.reader, self.writer = reader, writer

    @staticmethod
    async def open(port, path):
        reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 5)
        key = base64.b64encode(os.urandom(16)).decode()
        writer.write((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                      f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 10)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            writer.close()
            raise ConnectionError(head.split(b"\r\n", 1)[0].decode(errors="replace"))
        return WebSocket(reader, writer)

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.writer.write(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    async def receive(self):
        """The next text message, or None once the connection ended."""
        message = b""
        while True:
            try:
                h = await self.reader.readexactly(2)
                n = h[1] & 0x7F
                if n == 126:
                    n = struct.unpack(">H", await self.reader.readexactly(2))[0]
                elif n == 127:
                    n = struct.unpack(">Q", await self.reader.readexactly(8))[0]
                payload = await self.reader.readexactly(n)
            except (asyncio.IncompleteReadError, ConnectionError, OSError):
                return None
            opcode = h[0] & 0x0F
            if opcode == 8:
                return None
            if opcode == 9:  # ping
                self.writer.write(bytes([0x8A, 0x80]) + b"\0\0\0\0")
                continue
            if opcode in (0, 1, 2):
                message += payload
                if h[0] & 0x80:
                    return message.decode(errors="replace")

    def close(self):
        self.writer.close()


def mqtt_packet(kind, body):
    n, length = len(body), b""
    while True:
        byte, n = n % 128, n // 128
        length += bytes([byte | (0x80 if n else 0)])
        if not n:
            break
    return bytes([kind]) + length + body


def mqtt_string(s):
    b = s.encode()
    return struct.pack(">H", len(b)) + b


class Mqtt:
    def __init__(self, reader, writer):
        self.reader, self.writer = reader, writer

    @staticmethod
    async def open(port, client_id, topics=()):
        reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 5)
        writer.write(mqtt_packet(0x10, mqtt_string("MQTT") + bytes([4, 2]) + struct.pack(">H", 30) +
                                 mqtt_string(client_id)))
        m = Mqtt(reader, writer)
        kind, _ = await asyncio.wait_for(m.packet(), 5)
        if kind != 0x20:
            raise ConnectionError("no CONNACK")
        for i, t in enumerate(topics):
            writer.write(mqtt_packet(0x82, struct.pack(">H", i + 1) + mqtt_string(t) + b"\0"))
        return m

    async def packet(self):
        h = await self.reader.readexactly(1)
        n, shift = 0, 0
        while True:
            b = (await self.reader.readexactly(1))[0]
            n |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                break
        self.flags = h[0] & 0x0F
        return h[0] & 0xF0, await self.reader.readexactly(n)

    async def messages(self):
        """(topic, payload, retained) until the connection ends."""
        while True:
            try:
                kind, body = await self.packet()
            except (asyncio.IncompleteReadError, ConnectionError, OSError):
                return
            if kind == 0x30:
                n = struct.unpack(">H", body[:2])[0]
                yield body[2:2 + n].decode(), body[2 + n:].decode(errors="replace"), bool(self.flags & 1)

    def publish(self, topic, payload):
        self.writer.write(mqtt_packet(0x30, mqtt_string(topic) + payload.encode()))

    def ping(self):
        self.writer.write(b"\xc0\x00")

    def close(self):
        self.writer.close()


# ---------------------------------------------------------------------------------------
# The venue.

class Venue:
    def __init__(self, args):
        self.a = args
        self.build = args.build
        self.work = tempfile.mkdtemp(prefix="zq-venue-faults-")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.work, QT_QPA_PLATFORM="offscreen")
        self.vproc = f"{self.build}/vproc/zq-vproc"
        self.hub_path = f"{self.build}/hub/zq-hub"
        self.ctl = f"{self.build}/ctl/zq-ctl"
        self.hub_port, self.broker_port = free_port(), free_port()
        self.rooms = []  # dicts: id, kind, args, proc, gen, port...
        self.events = []  # (time, kind, room, detail): processor starts and kills, faults
        self.requests = []  # what each client asked and was told
        self.downloads = []
        self.front = []  # (time, room, setting, value)
        self.faults = {}
        self.hub = self.broker = self.ser2net = self.relay = None
        self.hub_gen = 0
        self.mute_locks = {}
        self.last_value = {}
        self.mqtt_state = {}
        self.mqtt_waiters = {}
        self.ws_views = []
        self.rng = random.Random(args.seed)

    # -- programs ------------------------------------------------------------------------
    def start_processor(self, room):
        room["gen"] += 1
        log = open(f"{self.work}/{room['id']}.{room['gen']}.log", "w")
        out = open(f"{self.work}/{room['id']}.{room['gen']}.out", "w")
        self.events.append((time.time(), "start", room["id"], room["gen"]))
        room["proc"] = subprocess.Popen([self.vproc] + room["args"], stdin=subprocess.PIPE,
                                        stdout=out, stderr=log, env=self.env)
        room["log"], room["out"] = log, out

    def kill_processor(self, room):
        # A processor on a pseudo-terminal ends on SIGTERM, which removes its link first: a
        # link left behind by SIGKILL names a terminal number that the next terminal made on
        # this machine, another program's, takes. Its state is lost all the same. One on
        # the network is killed outright.
        if room["kind"] == "listen":
            room["proc"].kill()
        else:
            room["proc"].terminate()
        room["proc"].wait()
        self.events.append((time.time(), "kill", room["id"], room["gen"]))

    def start_hub(self):
        self.hub_gen += 1
        args = [self.hub_path, "--listen", f"127.0.0.1:{self.hub_port}", "--no-unix-socket",
                "--presets", f"{self.work}/presets", "--config", f"{self.work}/hub.json"]
        for r in self.rooms:
            args += ["--device", f"{r['id']}={r['address']}"]
        log = open(f"{self.work}/hub.{self.hub_gen}.log", "w")
        self.hub = subprocess.Popen(args, stdout=log, stderr=log, env=self.env)
        wait_port(self.hub_port)

    def start_broker(self):
        self.broker = subprocess.Popen(["mosquitto", "-c", f"{self.work}/mosquitto.conf"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(self.broker_port)

    def start_ser2net(self):
        self.ser2net = subprocess.Popen(["ser2net", "-n", "-u", "-c", f"{self.work}/ser2net.yaml"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for r in self.rooms:
            if r["kind"] == "ser2net":
                wait_port(r["server_port"])

    def setup(self):
        a = self.a
        os.makedirs(f"{self.work}/presets", mode=0o700)
        with open(f"{self.work}/mosquitto.conf", "w") as f:
            f.write(f"listener {self.broker_port} 127.0.0.1\nallow_anonymous true\n"
                    "max_queued_messages 100000\n")
        with open(f"{self.work}/hub.json", "w") as f:
            # Every client of this run comes from 127.0.0.1, where a venue's come from many
            # addresses: the limit per address is raised to the run's clients.
            limit = self.a.clients + 200
            json.dump({"mqtt": {"broker": f"127.0.0.1:{self.broker_port}", "clientId": "venue"},
                       "limits": {"connectionsPerAddress": limit, "connections": limit}}, f)
        n = 0
        for kind, count in (("pty", a.pty), ("listen", a.listen), ("ser2net", a.ser2net)):
            for k in range(count):
                room = {"id": f"room{n}", "kind": kind, "gen": 0}
                if kind == "pty":
                    room["args"] = ["--link", f"{self.work}/tty{n}"]
                    room["address"] = f"{self.work}/tty{n}"
                elif kind == "listen":
                    port = free_port()
                    room["args"] = ["--listen", f"tcp://127.0.0.1:{port}"]
                    room["address"] = f"tcp://127.0.0.1:{port}"
                    room["port"] = port
                else:
                    room["args"] = ["--link", f"{self.work}/ser{n}"]
                    room["server_port"], room["relay_port"] = free_port(), free_port()
                    # Every other line through RFC 2217, the rest raw TCP.
                    room["scheme"] = "rfc2217" if k % 2 else "tcp"
                    room["address"] = f"{room['scheme']}://127.0.0.1:{room['relay_port']}"
                    room["offset"] = self.rng.uniform(0, 120)
                self.rooms.append(room)
                self.mute_locks[room["id"]] = asyncio.Lock()
                n += 1
        self.by_id = {r["id"]: r for r in self.rooms}
        for r in self.rooms:
            self.start_processor(r)
        for r in self.rooms:
            if r["kind"] == "listen":
                wait_port(r["port"])
        ser = [r for r in self.rooms if r["kind"] == "ser2net"]
        if ser:
            with open(f"{self.work}/ser2net.yaml", "w") as f:
                for r in ser:
                    accepter = ("telnet(rfc2217),tcp" if r["scheme"] == "rfc2217" else "tcp")
                    f.write(f"connection: &{r['id']}\n  accepter: {accepter},127.0.0.1,{r['server_port']}\n"
                            f"  connector: serialdev,{self.work}/ser{r['id'][4:]},115200n81,local\n")
            for _ in range(200):
                if all(os.path.exists(f"{self.work}/ser{r['id'][4:]}") for r in ser):
                    break
                time.sleep(0.05)
            self.start_ser2net()
            spec = json.dumps([[r["relay_port"], r["server_port"], r["offset"]] for r in ser])
            self.relay = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--relay", spec])
            for r in ser:
                wait_port(r["relay_port"])
        for r in self.rooms:
            if r["kind"] == "pty":
                for _ in range(200):
                    if os.path.exists(r["address"]):
                        break
                    time.sleep(0.05)
        self.start_broker()
        self.start_hub()

    # -- the hub's API -------------------------------------------------------------------
    def http(self, method, path, body=None, timeout=10, kind="application/json"):
        c = http.client.HTTPConnection("127.0.0.1", self.hub_port, timeout=timeout)
        try:
            c.request(method, "/api/v1" + path, body=body, headers={"Content-Type": kind} if body else {})
            r = c.getresponse()
            data = r.read()
            return r.status, data
        finally:
            c.close()

    def devices(self):
        try:
            status, data = self.http("GET", "/devices", timeout=5)
            return json.loads(data)["devices"] if status == 200 else []
        except (OSError, ValueError, http.client.HTTPException):
            return []

    def all_online(self):
        d = self.devices()
        return len(d) == len(self.rooms) and all(x.get("line") == "online" for x in d)

    # -- requests ------------------------------------------------------------------------
    def record(self, worker, iface, room, kind, name, value, t_send, t_ans, ok, detail=""):
        self.requests.append({"worker": worker, "iface": iface, "room": room, "kind": kind,
                              "name": name, "value": value, "send": t_send, "answer": t_ans,
                              "ok": ok, "detail": detail})

    async def do_http(self, path, body):
        def call():
            try:
                s, d = self.http("PUT", path, json.dumps(body))
                return s == 200, f"{s} {d[:120].decode(errors='replace')}", time.time()
            except (OSError, http.client.HTTPException) as e:
                return False, str(e), time.time()
        return await asyncio.get_running_loop().run_in_executor(None, call)

    async def do_ctl(self, room, words):
        try:
            p = await asyncio.create_subprocess_exec(
                self.ctl, "--hub", f"http://127.0.0.1:{self.hub_port}", "--device", room, *words,
                stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.PIPE, env=self.env)
        except OSError as e:
            return False, str(e), time.time()
        try:
            out, err = await asyncio.wait_for(p.communicate(), 20)
        except asyncio.TimeoutError:
            p.kill()
            await p.wait()
            return False, "timed out", time.time()
        return p.returncode == 0, f"{p.returncode} {(out + err)[:120].decode(errors='replace')}", time.time()

    async def do_mqtt(self, room, name, payload, expect):
        key = (room, name)
        fut = asyncio.get_running_loop().create_future()
        self.mqtt_waiters[key] = (expect, fut)
        try:
            self.publisher.publish(f"zq/{room}/{name}/set", payload)
        except (AttributeError, OSError):
            self.mqtt_waiters.pop(key, None)
            return False, "no broker", time.time()
        try:
            result = await asyncio.wait_for(fut, 8)
            return result
        except asyncio.TimeoutError:
            return False, "no state message", time.time()
        finally:
            self.mqtt_waiters.pop(key, None)

    async def do_ws(self, ws_holder, path, body):
        ws = ws_holder.get("ws")
        if ws is None:
            return False, "no stream", time.time()
        ident = ws_holder["next"] = ws_holder["next"] + 1
        fut = asyncio.get_running_loop().create_future()
        ws_holder["waiting"][ident] = fut
        try:
            ws.send(json.dumps({"id": ident, "method": "PUT", "path": path, "body": body}))
            return await asyncio.wait_for(fut, 10)
        except asyncio.TimeoutError:
            return False, "no result", time.time()
        except (OSError, ConnectionError) as e:
            return False, str(e), time.time()
        finally:
            ws_holder["waiting"].pop(ident, None)

    async def ws_worker_stream(self, holder, room):
        while not self.finished:
            try:
                ws = await WebSocket.open(self.hub_port, f"/api/v1/events?device={room}")
            except (OSError, ConnectionError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                await asyncio.sleep(0.5)
                continue
            holder["ws"] = ws
            while True:
                text = await ws.receive()
                if text is None:
                    break
                if '"result"' not in text:
                    continue
                m = json.loads(text)
                fut = holder["waiting"].get(m.get("id"))
                if fut and not fut.done():
                    fut.set_result((m.get("status") == 200, f"{m.get('status')}", time.time()))
            holder["ws"] = None
            for fut in holder["waiting"].values():
                if not fut.done():
                    fut.set_result((False, "stream closed", time.time()))
            await asyncio.sleep(0.3)

    async def change(self, worker, iface, holder, room, name, value):
        t = time.time()
        if name == "Mute":
            body = {"on": value}
            if iface == "http":
                r = await self.do_http(f"/devices/{room}/mute", body)
            elif iface == "ws":
                r = await self.do_ws(holder, f"/devices/{room}/mute", body)
            elif iface == "ctl":
                r = await self.do_ctl(room, ["mute", "on" if value else "off"])
            else:
                r = await self.do_mqtt(room, "Mute", "true" if value else "false", "true" if value else "false")
        else:
            if iface == "http":
                r = await self.do_http(f"/devices/{room}/settings/{name}", {"value": value})
            elif iface == "ws":
                r = await self.do_ws(holder, f"/devices/{room}/settings/{name}", {"value": value})
            elif iface == "ctl":
                r = await self.do_ctl(room, ["set", f"{name}={value}"])
            else:
                r = await self.do_mqtt(room, name, str(value), str(value))
        ok, detail, t_ans = r
        self.record(worker, iface, room, "mute" if name == "Mute" else "set", name, value, t, t_ans, ok, detail)

    async def worker(self, k, rooms_a, rooms_b, deadline):
        iface = INTERFACES[k % len(INTERFACES)]
        holder = {"ws": None, "next": 0, "waiting": {}}
        stream = None
        if iface == "ws":
            stream = asyncio.create_task(self.ws_worker_stream(holder, (rooms_a + rooms_b)[0]))
        rng = random.Random(self.a.seed * 100 + k)
        while time.time() < deadline:
            room = rng.choice(rooms_a + rooms_b)
            if room in rooms_a and rng.random() < 0.3:
                async with self.mute_locks[room]:
                    if iface == "mqtt":  # a state message shows only a change
                        target = self.mqtt_state.get((room, "Mute")) != "true"
                    else:
                        target = rng.random() < 0.5
                    await self.change(k, iface, holder, room, "Mute", target)
            else:
                name = rng.choice(OWNED_A if room in rooms_a else OWNED_B)
                last = self.last_value.get((room, name), [])
                value = rng.choice([v for v in range(RANGE[name] + 1) if v not in last])
                self.last_value[(room, name)] = (last + [value])[-2:]
                await self.change(k, iface, holder, room, name, value)
            await asyncio.sleep(rng.uniform(0.1, 0.5))
        if stream:
            stream.cancel()
            if holder["ws"]:
                holder["ws"].close()

    # -- clients that follow -------------------------------------------------------------
    async def follower(self, k, room):
        view = {"room": room, "settings": {}, "mute": None, "instance": None, "stream": None,
                "seq": None, "connected": False}
        self.ws_views.append(view)
        while not self.finished:
            path = f"/api/v1/events?device={room}"
            if view["instance"] is not None and view["stream"] is not None:
                path += f"&since={view['stream']}&instance={view['instance']}"
            try:
                ws = await WebSocket.open(self.hub_port, path)
            except (OSError, ConnectionError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                await asyncio.sleep(random.uniform(0.3, 1.0))
                continue
            view["connected"] = True
            view["ws"] = ws
            while True:
                text = await ws.receive()
                if text is None:
                    break
                m = json.loads(text)
                if "instance" in m:
                    view["instance"] = m["instance"]
                if "streamSequence" in m:
                    view["stream"] = m["streamSequence"]
                t = m.get("type")
                if t == "snapshot":
                    for d in m.get("devices", []):
                        if d.get("id") == room:
                            view["settings"] = {n: s.get("byte") for n, s in (d.get("settings") or {}).items()
                                                if isinstance(s, dict)}
                            view["mute"] = d.get("mute")
                            view["seq"] = d.get("sequence")
                elif t == "change" and m.get("device") == room:
                    seq = m.get("sequence")
                    if view["seq"] is not None and seq is not None and seq != view["seq"] + 1:
                        ws.send(json.dumps({"type": "snapshot"}))
                    view["seq"] = seq
                    if m.get("setting") == "Mute":
                        view["mute"] = m.get("value")
                    else:
                        view["settings"][m.get("setting")] = m.get("byte")
                elif t in ("line", "effect-mode", "report-end", "download-end") and m.get("device") == room:
                    seq = m.get("sequence")
                    if view["seq"] is not None and seq is not None and seq != view["seq"] + 1:
                        ws.send(json.dumps({"type": "snapshot"}))
                    if seq is not None:
                        view["seq"] = seq
            view["connected"] = False
            view["ws"] = None
            await asyncio.sleep(random.uniform(0.2, 1.0))

    async def mqtt_follower(self):
        while not self.finished:
            try:
                m = await Mqtt.open(self.broker_port, f"venue-follower-{os.getpid()}", ["zq/#"])
                pub = await Mqtt.open(self.broker_port, f"venue-workers-{os.getpid()}")
            except (OSError, ConnectionError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                await asyncio.sleep(0.5)
                continue
            self.publisher = pub
            pinger = asyncio.create_task(self.mqtt_pinger([m, pub]))
            drain = asyncio.create_task(self.mqtt_drain(pub))
            async for topic, payload, retained in m.messages():
                parts = topic.split("/")
                if len(parts) == 3 and parts[0] == "zq":
                    key = (parts[1], parts[2])
                    self.mqtt_state[key] = payload
                    w = self.mqtt_waiters.get(key)
                    # A retained copy (after this client's own reconnect) is no answer.
                    if w and w[0] == payload and not retained and not w[1].done():
                        w[1].set_result((True, "state", time.time()))
                elif len(parts) == 3 and parts[2] == "error" and not retained:
                    # A refused command is answered here once; a state message with its
                    # value that comes later (a report after a reconnect) is no answer.
                    try:
                        command = json.loads(payload).get("command")
                    except (ValueError, AttributeError):
                        command = None
                    w = self.mqtt_waiters.get((parts[1], command))
                    if w and not w[1].done():
                        w[1].set_result((False, payload[:120], time.time()))
            self.publisher = None
            pinger.cancel()
            drain.cancel()
            pub.close()
            await asyncio.sleep(0.5)

    async def mqtt_drain(self, client):
        async for _ in client.messages():
            pass

    async def mqtt_pinger(self, clients):
        while True:
            await asyncio.sleep(10)
            for c in clients:
                try:
                    c.ping()
                except OSError:
                    pass

    # -- the processors' front panels ----------------------------------------------------
    async def front_panel(self, deadline):
        rng = random.Random(self.a.seed * 7 + 1)
        while time.time() < deadline:
            room = rng.choice(self.rooms)
            name = rng.choice(FRONT)
            value = rng.randint(0, RANGE[name])
            try:
                room["proc"].stdin.write(f"set {name} {value}\n".encode())
                room["proc"].stdin.flush()
                self.front.append((time.time(), room["id"], name, value))
            except (OSError, ValueError):
                pass
            await asyncio.sleep(rng.uniform(0.2, 0.6))

    # -- faults --------------------------------------------------------------------------
    def count(self, fault):
        self.faults[fault] = self.faults.get(fault, 0) + 1
        self.events.append((time.time(), "fault", None, fault))

    async def download(self, room):
        t = time.time()
        ok, detail, t_ans = await asyncio.get_running_loop().run_in_executor(None, self.post_preset, room)
        self.downloads.append({"room": room, "start": t, "end": t_ans, "ok": ok, "detail": detail})

    def post_preset(self, room):
        try:
            s, d = self.http("POST", f"/devices/{room}/preset", self.preset, timeout=20, kind="text/plain")
            return s == 200, f"{s}", time.time()
        except (OSError, http.client.HTTPException) as e:
            return False, str(e), time.time()

    async def faults_loop(self, deadline):
        rng = random.Random(self.a.seed * 13 + 5)
        loop = asyncio.get_running_loop()
        while time.time() < deadline:
            await asyncio.sleep(rng.uniform(6, 12))
            if time.time() >= deadline:
                break
            fault = rng.choices(["kill processor", "stop hub", "kill hub in a download", "restart ser2net",
                                 "restart broker", "download"], [35, 15, 12, 10, 10, 18])[0]
            if fault == "restart ser2net" and not self.ser2net:
                fault = "kill processor"
            self.count(fault)
            if fault == "kill processor":
                room = rng.choice(self.rooms)
                await loop.run_in_executor(None, self.kill_processor, room)
                await asyncio.sleep(rng.uniform(1, 3))
                self.start_processor(room)
            elif fault == "stop hub":
                self.hub.send_signal(signal.SIGSTOP)
                await asyncio.sleep(rng.uniform(1, 3))
                self.hub.send_signal(signal.SIGCONT)
            elif fault == "kill hub in a download":
                room = rng.choice(self.rooms)["id"]
                task = asyncio.create_task(self.download(room))
                await asyncio.sleep(rng.uniform(0.1, 0.5))
                self.hub.kill()
                self.hub.wait()
                self.events.append((time.time(), "hub killed", room, None))
                await task
                await asyncio.sleep(1)
                await loop.run_in_executor(None, self.start_hub)
            elif fault == "restart ser2net":
                self.ser2net.terminate()
                self.ser2net.wait()
                await asyncio.sleep(rng.uniform(0.5, 1))
                await loop.run_in_executor(None, self.start_ser2net)
            elif fault == "restart broker":
                self.broker.terminate()
                self.broker.wait()
                await asyncio.sleep(rng.uniform(0.5, 1))
                await loop.run_in_executor(None, self.start_broker)
            else:
                await self.download(rng.choice(self.rooms)["id"])

    # -- the run -------------------------------------------------------------------------
    async def run(self):
        self.finished = False
        self.publisher = None
        loop = asyncio.get_running_loop()
        loop.set_default_executor(concurrent.futures.ThreadPoolExecutor(32))  # HTTP calls block
        end = time.monotonic() + 120
        while not await loop.run_in_executor(None, self.all_online):
            if time.monotonic() > end:
                sys.exit("the rooms did not all come online within 120 s")
            await asyncio.sleep(0.5)
        # A preset for the downloads: the first room's settings as they are.
        p = await asyncio.create_subprocess_exec(self.ctl, "--hub", f"http://127.0.0.1:{self.hub_port}",
                                                 "--device", "room0", "save", f"{self.work}/venue.dat",
                                                 env=self.env)
        await p.wait()
        with open(f"{self.work}/venue.dat", "rb") as f:
            self.preset = f.read()
        mqtt = asyncio.create_task(self.mqtt_follower())
        followers = [asyncio.create_task(self.follower(k, self.rooms[k % len(self.rooms)]["id"]))
                     for k in range(self.a.clients)]
        self.t0 = time.time()
        deadline = self.t0 + self.a.minutes * 60
        fault_deadline = deadline - 20
        ids = [r["id"] for r in self.rooms]
        w = self.a.workers
        workers = [self.worker(k, ids[k::w], ids[(k + 1) % w::w], deadline) for k in range(w)]
        print(f"{len(self.rooms)} rooms online; running {self.a.minutes} min with faults "
              f"(work folder {self.work})", flush=True)
        await asyncio.gather(self.faults_loop(fault_deadline), self.front_panel(deadline), *workers)
        self.t_end = time.time()
        if self.relay:
            self.relay.send_signal(signal.SIGUSR1)
        # Settle: every room online, then quiet for a while, before the views are read.
        end = time.monotonic() + 120
        while not await loop.run_in_executor(None, self.all_online) and time.monotonic() < end:
            await asyncio.sleep(0.5)
        await asyncio.sleep(8)
        self.final = await loop.run_in_executor(None, self.read_views)
        self.final["ws"] = [dict(v, ws=None) for v in self.ws_views]
        self.final["mqtt"] = await self.mqtt_snapshot()
        self.final["ctl"] = await self.ctl_views()
        self.finished = True
        for f in followers:
            f.cancel()
        for v in self.ws_views:
            if v.get("ws"):
                v["ws"].close()
        mqtt.cancel()

    def read_views(self):
        final = {"processor": {}, "http": {}}
        for r in self.rooms:
            r["out"].flush()
            r["proc"].stdin.write(b"status\n")
            r["proc"].stdin.flush()
        time.sleep(1.5)
        for r in self.rooms:
            with open(f"{self.work}/{r['id']}.{r['gen']}.out") as f:
                text = f.read()
            block = text[text.rfind("panel: "):]
            rows = re.findall(r"^\s+\d+ (\w+)\s+=\s+(\d+) \(power-on (\d+)\)", block, re.M)
            final["processor"][r["id"]] = {"settings": {n: int(v) for n, v, _ in rows},
                                           "powerOn": {n: int(p) for n, _, p in rows},
                                           "mute": "sound: muted" in block.split("\n")[0]}
        for r in self.rooms:
            try:
                status, data = self.http("GET", f"/devices/{r['id']}", timeout=5)
                d = json.loads(data)
            except (OSError, ValueError, http.client.HTTPException) as e:
                final["http"][r["id"]] = {"error": str(e), "settings": {}, "values": {}, "mute": None}
                continue
            final["http"][d["id"]] = {"settings": {n: s.get("byte") for n, s in (d.get("settings") or {}).items()
                                                   if isinstance(s, dict)},
                                      "values": {n: s.get("value") for n, s in (d.get("settings") or {}).items()
                                                 if isinstance(s, dict)},
                                      "mute": d.get("mute"), "line": d.get("line")}
        return final

    async def mqtt_snapshot(self):
        state = {}
        try:
            m = await Mqtt.open(self.broker_port, f"venue-final-{os.getpid()}", ["zq/+/+"])
        except (OSError, ConnectionError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            return state

        async def collect():
            async for topic, payload, _ in m.messages():
                parts = topic.split("/")
                state.setdefault(parts[1], {})[parts[2]] = payload
        try:
            await asyncio.wait_for(collect(), 4)
        except asyncio.TimeoutError:
            pass
        m.close()
        return state

    async def ctl_views(self):
        views = {}
        sem = asyncio.Semaphore(8)

        async def one(room):
            async with sem:
                p = await asyncio.create_subprocess_exec(
                    self.ctl, "--hub", f"http://127.0.0.1:{self.hub_port}", "--device", room, "show", "--json",
                    stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.DEVNULL, env=self.env)
                out, _ = await p.communicate()
                try:
                    views[room] = json.loads(out)
                except ValueError:
                    views[room] = None
        await asyncio.gather(*(one(r["id"]) for r in self.rooms))
        return views

    def stop(self):
        for r in self.rooms:
            if r.get("proc"):
                r["proc"].terminate()
        for p in (self.hub, self.relay, self.ser2net, self.broker):
            if p:
                if p is self.hub:
                    p.send_signal(signal.SIGCONT)
                p.terminate()
        for r in self.rooms:
            if r.get("proc"):
                try:
                    r["proc"].wait(5)
                except subprocess.TimeoutExpired:
                    r["proc"].kill()
        for p in (self.hub, self.relay, self.ser2net, self.broker):
            if p:
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()


# ---------------------------------------------------------------------------------------
# The counts: the processors' logs against what the clients were told.

LOG_LINE = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d\d\d) (.*)$")


def read_log(path, day0):
    """(time, text) for each stamped line; the stamp is the wall clock to the
    millisecond, cut (never rounded) down."""
    out, prev = [], None
    with open(path, errors="replace") as f:
        for line in f:
            m = LOG_LINE.match(line.rstrip("\n"))
            if not m:
                continue
            h, mi, s, ms, text = m.groups()
            t = day0 + int(h) * 3600 + int(mi) * 60 + int(s) + int(ms) / 1000
            if prev is not None and t < prev - 3600:
                day0 += 86400
                t += 86400
            prev = t
            out.append((t, text))
    return out


def tally(v):
    local = time.localtime(v.t0)
    day0 = time.mktime(time.struct_time((local.tm_year, local.tm_mon, local.tm_mday, 0, 0, 0, 0, 0, -1)))
    # Per room: the processor's setting frames, its toggles and its starts.
    sets, toggles, starts, refused = {}, {}, {}, {}
    for t, kind, room, gen in v.events:
        if kind == "start":
            starts.setdefault(room, []).append(t)
    for r in v.rooms:
        for g in range(1, r["gen"] + 1):
            for t, text in read_log(f"{v.work}/{r['id']}.{g}.log", day0):
                m = re.match(r"<- (\w+) = (\d+)$", text)
                if m:
                    sets.setdefault((r["id"], m.group(1)), []).append((t, int(m.group(2))))
                elif text in ("muted", "sound on"):
                    toggles.setdefault(r["id"], []).append((t, text == "muted"))
                elif text.startswith("the panel refused wire code"):
                    refused[r["kind"]] = refused.get(r["kind"], 0) + 1
    first = {}
    for t, kind, room, gen in v.events:
        if kind == "start":
            first.setdefault(room, t)
    restarts = {room: [t for t in ts[1:]] for room, ts in starts.items()}

    def restarted_between(room, a, b):
        return any(a <= t <= b for t in restarts.get(room, []))

    def in_download(room, t):
        return any(d["room"] == room and d["start"] - 0.01 <= t <= d["end"] + 2.0 for d in v.downloads)

    c = {"settings given": 0, "settings acknowledged": 0, "settings acknowledged early": 0,
         "settings acknowledged, never arrived": 0, "settings acknowledged, the processor had the value already": 0, "settings told failed that arrived": 0,
         "acknowledged values changed with no request": 0, "acknowledged values that do not stand": 0,
         "acknowledged values checked at the end": 0,
         "mute changes given": 0, "mute changes acknowledged": 0, "toggles given": 0,
         "toggles carried out": 0, "toggles carried out twice": 0, "toggles with no need": 0,
         "mutes acknowledged early": 0, "mutes acknowledged, not so at the answer": 0,
         "mutes with a processor restart (not counted)": 0,
         "toggles of failed requests: needed": 0, "toggles of failed requests: carried out": 0}
    early_by = []
    per_room_toggles = {}
    by_key = {}
    for q in sorted(v.requests, key=lambda q: q["send"]):
        by_key.setdefault((q["room"], q["name"]), []).append(q)

    for (room, name), qs in by_key.items():
        if name == "Mute":
            continue
        lines = sets.get((room, name), [])
        for i, q in enumerate(qs):
            c["settings given"] += 1
            nxt = qs[i + 1]["send"] if i + 1 < len(qs) else v.t_end + 30
            # Stamps are cut to the millisecond: a line within 1 ms before the next request
            # may be that one's.
            window = [(t, val) for t, val in lines if q["send"] - 0.001 <= t < nxt - 0.001]
            mine = [t for t, val in window if val == q["value"]]
            if q["ok"]:
                c["settings acknowledged"] += 1
                if not mine:
                    # No frame: the processor may have held the value already (since its
                    # start, or a request in between failed), and a report then showed it.
                    since = max([s for s in starts.get(room, []) if s <= q["answer"]] or [0])
                    held = [v.final["processor"][room]["powerOn"].get(name)] + \
                        [val for t, val in lines if since <= t <= q["answer"]]
                    if held[-1] == q["value"]:
                        c["settings acknowledged, the processor had the value already"] += 1
                    else:
                        c["settings acknowledged, never arrived"] += 1
                        early_by.append(("never", q))
                    continue
                if mine[0] > q["answer"]:
                    c["settings acknowledged early"] += 1
                    early_by.append((mine[0] - q["answer"], q))
                # After the frame, until the next request: no other value arrives except by a
                # download or a processor's restart.
                for t, val in window:
                    if t > mine[0] and val != q["value"] and not in_download(room, t):
                        c["acknowledged values changed with no request"] += 1
                        early_by.append(("changed", q))
                        break
            elif mine:
                c["settings told failed that arrived"] += 1
        # The last acknowledged value stands where nothing changed it after.
        last = qs[-1]
        if last["ok"] and not restarted_between(room, last["send"], v.t_end + 60) and \
                not any(d["room"] == room and d["end"] + 2 >= last["send"] for d in v.downloads):
            c["acknowledged values checked at the end"] += 1
            if v.final["processor"][room]["settings"].get(name) != last["value"]:
                c["acknowledged values that do not stand"] += 1
                early_by.append(("stands", last))

    for room in v.by_id:
        qs = by_key.get((room, "Mute"), [])
        ts = toggles.get(room, [])
        given = carried = 0

        def muted_at(t):
            state = False
            since = max([s for s in starts.get(room, []) if s <= t] or [0])
            for tt, st in ts:
                if since <= tt <= t:
                    state = st
            return state
        for i, q in enumerate(qs):
            c["mute changes given"] += 1
            nxt = qs[i + 1]["send"] if i + 1 < len(qs) else v.t_end + 30
            if restarted_between(room, q["send"] - 1, nxt):
                c["mutes with a processor restart (not counted)"] += 1
                continue
            before = muted_at(q["send"] - 0.001)
            needed = int(before != q["value"])
            done = [t for t, st in ts if q["send"] - 0.001 <= t < nxt - 0.001]
            if q["ok"]:
                c["mute changes acknowledged"] += 1
                given += needed
                carried += len(done)
                c["toggles carried out twice"] += max(0, len(done) - 1)
                if not needed and done:
                    c["toggles with no need"] += 1
                if needed and done and done[0] > q["answer"]:
                    c["mutes acknowledged early"] += 1
                    early_by.append((done[0] - q["answer"], q))
                if muted_at(q["answer"]) != q["value"] and not (needed and done and done[0] > q["answer"]):
                    c["mutes acknowledged, not so at the answer"] += 1
                    early_by.append(("mute state", q))
            else:
                c["toggles of failed requests: needed"] += needed
                c["toggles of failed requests: carried out"] += len(done)
                if len(done) > needed:
                    c["toggles carried out twice"] += len(done) - needed
        c["toggles given"] += given
        c["toggles carried out"] += carried
        per_room_toggles[room] = (given, carried)

    # The views at the end against each processor's state.
    f = v.final
    views = {"http": 0, "ws": 0, "mqtt": 0, "ctl": 0}
    differ = {"http": [], "ws": [], "mqtt": [], "ctl": []}
    for room, p in f["processor"].items():
        h = f["http"].get(room)
        if not h or h["settings"] != p["settings"] or h["mute"] != p["mute"]:
            diff = {n: (p["settings"].get(n), (h or {}).get("settings", {}).get(n)) for n in p["settings"]
                    if not h or h["settings"].get(n) != p["settings"][n]}
            differ["http"].append((room, diff, p["mute"], (h or {}).get("mute")))
        views["http"] += 1
        q = f["ctl"].get(room)
        if q is not None:
            got = {s["name"]: s["byte"] for s in q.get("settings", []) if s.get("name") != "Mute"}
            mute = next((s.get("value") for s in q.get("settings", []) if s.get("name") == "Mute"), q.get("mute"))
            if isinstance(mute, str):
                mute = mute.upper() == "ON"
            if got != p["settings"] or mute != p["mute"]:
                differ["ctl"].append((room, {n: (p["settings"].get(n), got.get(n)) for n in p["settings"]
                                             if got.get(n) != p["settings"][n]}, p["mute"], mute))
        else:
            differ["ctl"].append((room, "no answer"))
        views["ctl"] += 1
        m = f["mqtt"].get(room, {})
        if h:
            bad = {}
            # MQTT carries the API's value (a number, or a text such as "CD"); the hub's
            # value is read against the processor's byte above.
            for n in p["settings"]:
                got, want = m.get(n), h["values"].get(n)
                if got is None or got != (want if isinstance(want, str) else json.dumps(want)):
                    bad[n] = (want, got)
            mm = m.get("Mute")
            if mm not in ("true", "false") or (mm == "true") != p["mute"]:
                bad["Mute"] = (p["mute"], mm)
            if bad:
                differ["mqtt"].append((room, bad))
            views["mqtt"] += 1
    for w in f["ws"]:
        p = f["processor"][w["room"]]
        views["ws"] += 1
        if w["settings"] != p["settings"] or w["mute"] != p["mute"]:
            differ["ws"].append((w["room"], {n: (p["settings"].get(n), w["settings"].get(n)) for n in p["settings"]
                                             if w["settings"].get(n) != p["settings"][n]}, p["mute"], w["mute"]))
    c["processor frames the hub refused (pty/listen/ser2net)"] = "/".join(
        str(refused.get(k, 0)) for k in ("pty", "listen", "ser2net"))
    return c, views, differ, early_by, per_room_toggles


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--relay":
        return run_relay(sys.argv[2])
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build")
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--pty", type=int, default=25)
    ap.add_argument("--listen", type=int, default=40)
    ap.add_argument("--ser2net", type=int, default=15)
    ap.add_argument("--clients", type=int, default=300)
    ap.add_argument("--workers", type=int, default=12)
    ap.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    ap.add_argument("--keep", action="store_true", help="keep the work folder (logs) afterwards")
    args = ap.parse_args()
    random.seed(args.seed)
    v = Venue(args)
    print(f"seed {args.seed}; load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores", flush=True)
    try:
        v.setup()
        asyncio.run(v.run())
    finally:
        v.stop()
    c, views, differ, notes, per_room = tally(v)
    load = os.getloadavg()
    print(f"\nrooms {len(v.rooms)} ({args.pty} pty, {args.listen} --listen, {args.ser2net} ser2net behind the relay), "
          f"WebSocket clients {args.clients}, workers {args.workers}, {args.minutes} min, load now "
          f"{load[0]:.1f}/{load[1]:.1f}/{load[2]:.1f}")
    print("faults: " + ", ".join(f"{k} {n}" for k, n in sorted(v.faults.items())))
    by_iface = {}
    for q in v.requests:
        s = by_iface.setdefault(q["iface"], [0, 0])
        s[0] += 1
        s[1] += q["ok"]
    print("requests (acknowledged/given): " + ", ".join(f"{k} {s[1]}/{s[0]}" for k, s in sorted(by_iface.items())))
    print(f"downloads {len(v.downloads)} ({sum(d['ok'] for d in v.downloads)} completed)")
    for k, n in c.items():
        print(f"  {k:55} {n}")
    rooms_off = [r for r, (g, d) in per_room.items() if g != d]
    print(f"  {'rooms whose toggles carried out differ from given':55} {len(rooms_off)} {rooms_off[:10]}")
    for k in views:
        print(f"  {'views differing from the processor: ' + k:55} {len(differ[k])} of {views[k]}")
    for k in differ:
        for d in differ[k][:5]:
            print(f"    {k}: {d}")
    late = {}
    for what, q in notes:
        if not isinstance(what, str):
            late.setdefault(v.by_id[q["room"]]["kind"], []).append(what * 1000)
    for kind, ms in sorted(late.items()):
        ms.sort()
        print(f"  early on {kind} lines: {len(ms)}, after the answer by a median {ms[len(ms) // 2]:.1f} ms, "
              f"at most {ms[-1]:.1f} ms")
    for what, q in notes[:20]:
        print(f"    {what if isinstance(what, str) else f'{what * 1000:.1f} ms late'}: {q}")
    with open(f"{v.work}/requests.json", "w") as f:
        json.dump({"requests": v.requests, "downloads": v.downloads, "events": v.events, "counts": c,
                   "final": v.final, "differ": differ}, f, default=str)
    bad = (c["settings acknowledged early"] + c["settings acknowledged, never arrived"] +
           c["acknowledged values changed with no request"] + c["acknowledged values that do not stand"] +
           c["toggles carried out twice"] + c["toggles with no need"] + c["mutes acknowledged early"] +
           c["mutes acknowledged, not so at the answer"] + len(rooms_off) + sum(len(d) for d in differ.values()))
    if args.keep or bad:
        print(f"logs kept in {v.work}")
    else:
        shutil.rmtree(v.work, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
