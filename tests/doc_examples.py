#!/usr/bin/env python3
# The documents' examples, run as written on virtual processors: every console block
# marked "<!-- runs here -->" in a Markdown file, command by command, in one shell
# environment (an `export` carries over), each command's output held against the lines
# the document shows after it ("..." stands for lines left out, a trace's times for any
# time). A command the document shows no output for must succeed.
#
# doc_examples.py BUILD_DIR FILE.md...
# COM 1 and COM 2 are two virtual processors on pseudo-terminals, the working folder
# holds old.dat (a preset whose line 7 lost its leading zero), and XDG_RUNTIME_DIR is
# a private folder of the test's own. Where the host can give the test a network of
# its own (unshare), a hub takes the document's port 8080 without meeting another.
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MARK = "<!-- runs here -->"
FILE_MARK = re.compile(r"^<!-- file: ([\w.-]+) -->$")
RETRY_SECONDS = 15  # a hub that is still connecting, a server still starting


def blocks(path):
    """(line number, [(command, [expected lines])] or (name, content)) of each marked
    console block, and each file block ("<!-- file: NAME -->" before a fence), in order."""
    lines = open(path, encoding="utf-8").read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        named = FILE_MARK.match(lines[i].strip())
        if named and i + 1 < len(lines) and lines[i + 1].startswith("```"):
            j = i + 2
            while j < len(lines) and not lines[j].startswith("```"):
                j += 1
            found.append((i + 2, (named.group(1), "\n".join(lines[i + 2:j]) + "\n")))
            i = j + 1
            continue
        if lines[i].strip() == MARK and i + 1 < len(lines) and lines[i + 1].startswith("```"):
            start = i + 2
            j = start
            steps = []
            while j < len(lines) and not lines[j].startswith("```"):
                line = lines[j]
                if line.startswith("$ "):
                    command = line[2:]
                    while command.endswith("\\") and j + 1 < len(lines):
                        j += 1
                        command = command[:-1] + " " + lines[j].strip()
                    steps.append((command, []))
                elif steps:
                    steps[-1][1].append(line)
                j += 1
            found.append((start, steps))
            i = j
        i += 1
    return found


def pattern(expected):
    """A document's output line as a pattern: times and free spacing allowed."""
    words = expected.split()
    parts = []
    for i, word in enumerate(words):
        time_of_trace = re.fullmatch(r"\+[0-9.]+", word) and words[i + 1:i + 2] == ["ms"]
        parts.append(r"\+[0-9.]+" if time_of_trace else re.escape(word))
    return re.compile("^" + r"\s+".join(parts) + "$")


def matches(expected, actual):
    """Whether the document's lines appear in the output in order, "..." skipping."""
    out = [line.strip() for line in actual.split("\n") if line.strip()]
    k = 0
    skipping = False
    for line in expected:
        if not line.strip():
            continue
        if line.strip() == "...":
            skipping = True
            continue
        p = pattern(line)
        while k < len(out) and not p.match(out[k]):
            if not skipping:
                return False
            k += 1
        if k == len(out):
            return False
        k += 1
        skipping = False
    return True


def step(command, expected, work, env, background):
    """Runs one command as the document shows it; what went wrong, or None."""
    exported = re.match(r"^export (\w+)=(\S+)", command)
    if exported:
        env[exported.group(1)] = exported.group(2)
        return None
    shown = [e for e in expected if e.strip()]
    if re.sub(r"\s+#.*$", "", command).rstrip().endswith("&"):
        # Runs on; what it prints shows that it is ready.
        out = open(os.path.join(work, "background-%d.out" % len(background)), "w+")
        background.append(subprocess.Popen(["bash", "-c", command], cwd=work, env=env,
                                           stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                           start_new_session=True))
        deadline = time.monotonic() + RETRY_SECONDS
        while shown and time.monotonic() < deadline:
            out.seek(0)
            if matches(expected, out.read()):
                return None
            time.sleep(0.1)
        out.seek(0)
        return None if not shown else "the document shows:\n%s\nit printed:\n%s" % (
            "\n".join(shown), out.read().strip())
    deadline = time.monotonic() + RETRY_SECONDS
    while True:
        run = subprocess.run(["bash", "-c", command], cwd=work, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        actual = run.stdout + "\n" + run.stderr
        good = matches(expected, actual) if shown else run.returncode == 0
        if good:
            return None
        if time.monotonic() > deadline:
            if shown:
                return "the document shows:\n%s\nit printed:\n%s" % ("\n".join(shown),
                                                                      actual.strip())
            return "ended with %d:\n%s" % (run.returncode, actual.strip())
        time.sleep(0.2)


def start_vproc(build, link, log):
    p = subprocess.Popen([os.path.join(build, "vproc", "zq-vproc"), "--link", link, "--quiet"],
                         stdin=subprocess.PIPE, stdout=log, stderr=log)
    for _ in range(500):
        if os.path.exists(link):
            return p
        time.sleep(0.01)
    raise RuntimeError("zq-vproc made no " + link)


def preset_with_bad_line(build, port, env, path):
    subprocess.run([os.path.join(build, "ctl", "zq-ctl"), "-p", port, "save", path],
                   env=env, check=True, timeout=30)
    text = open(path, "rb").read().replace(b"\r\n07:", b"\r\n8:", 1)
    open(path, "wb").write(text)


def in_network_of_its_own():
    """Runs this script again in a network namespace with its own loopback, where one
    exists to be had: the documents' fixed ports (8080) meet nobody else's there.
    None when there is none, else the script's exit status."""
    if os.environ.get("ZQ_DOC_EXAMPLES_ISOLATED") or not shutil.which("unshare"):
        return None
    env = dict(os.environ, ZQ_DOC_EXAMPLES_ISOLATED="1")
    # A loopback that is up, and an address besides it: with none, the system's name
    # lookup gives no IPv4 address at all (AI_ADDRCONFIG), and ser2net finds no
    # 127.0.0.1 to listen on.
    inner = "ip link set lo up && ip addr add 10.255.0.1/32 dev lo; exec \"$0\" \"$@\""
    try:
        probe = subprocess.run(["unshare", "--user", "--map-root-user", "--net", "true"],
                               capture_output=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if probe.returncode != 0:
        return None
    return subprocess.run(["unshare", "--user", "--map-root-user", "--net", "sh", "-c", inner,
                           sys.executable] + sys.argv, env=env).returncode


def main():
    isolated = in_network_of_its_own()
    if isolated is not None:
        return isolated
    build = os.path.abspath(sys.argv[1])
    documents = [os.path.abspath(p) for p in sys.argv[2:]]
    work = tempfile.mkdtemp(prefix="zq-doc-examples-")
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join(os.path.join(build, d) for d in ("ctl", "vproc", "hub", "app")) \
        + os.pathsep + env.get("PATH", "") + os.pathsep + "/usr/sbin"
    for name in ("ZQ_PORT", "ZQ_HUB", "ZQ_HUB_TOKEN_FILE", "LC_ALL", "LC_MESSAGES", "LANGUAGE"):
        env.pop(name, None)
    env.update({"LANG": "C.UTF-8", "XDG_RUNTIME_DIR": runtime, "HOME": work,
                "ZQ_HUB": "none", "QT_QPA_PLATFORM": "offscreen"})
    log = open(os.path.join(work, "vproc.log"), "w")
    tty1, tty2 = os.path.join(work, "tty1"), os.path.join(work, "tty2")
    processors = [start_vproc(build, tty1, log), start_vproc(build, tty2, log)]
    env["ZQ_PANEL_PORTS"] = tty1 + "," + tty2
    failures = []
    background = []
    try:
        preset_with_bad_line(build, "2", env, os.path.join(work, "old.dat"))
        base = env
        for document in documents:
            env = dict(base)  # what one document exports stays in it
            for start, steps in blocks(document):
                where = "%s:%d" % (os.path.relpath(document), start)
                if isinstance(steps, tuple):
                    name, content = steps
                    path = os.path.join(work, name)
                    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
                        f.write(content)
                    continue
                for command, expected in steps:
                    failure = step(command, expected, work, env, background)
                    if failure:
                        failures.append("%s: $ %s\n%s" % (where, command, failure))
    finally:
        for p in background:
            try:
                os.killpg(p.pid, signal.SIGTERM)
                p.wait(5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                p.kill()
        for p in processors:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f + "\n", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
