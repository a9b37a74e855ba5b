#!/usr/bin/python3
"""Lighthouse's mobile audit of the hub's control page (a real zq-hub with a virtual
processor), against a bare page (one small HTML file from Python's own server) audited
beside it: the four category scores of the page, and its first and largest contentful
paints (Lighthouse's simulated phone on a slow network) as ratios to the bare page's.

Usage: bench/lighthouse_bench.py ZQ_HUB ZQ_VPROC [ROUNDS=3]
Needs lighthouse on PATH (npm install -g lighthouse@12.2.3) and Debian's chromium.
"""
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from programs import start_room

HUB, VPROC = sys.argv[1], sys.argv[2]
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
BARE = (b'<!doctype html><html lang="en"><head><meta charset="utf-8">'
        b'<meta name="viewport" content="width=device-width, initial-scale=1">'
        b'<meta name="description" content="A bare page.">'
        b'<title>bare</title></head><body><h1>A bare page</h1>'
        + b'<p>' + b'Nothing but text. ' * 40 + b'</p></body></html>')


class Bare(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = BARE if self.path in ('/', '/index.html') else b''
        self.send_response(200 if body else 404)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def audit(url, folder):
    out = os.path.join(folder, 'report.json')
    flags = '--headless=new --disable-gpu --no-first-run' + (' --no-sandbox' if os.geteuid() == 0 else '')
    subprocess.run(['lighthouse', url, '--quiet', '--output=json', f'--output-path={out}',
                    f'--chrome-flags={flags}', '--only-categories=performance,accessibility,best-practices,seo'],
                   check=True, env=dict(os.environ, CHROME_PATH=shutil.which('chromium') or '/usr/bin/chromium'))
    with open(out, encoding='utf-8') as f:
        r = json.load(f)
    scores = {k: v['score'] for k, v in r['categories'].items()}
    audits = r['audits']
    metrics = {a: audits[a]['numericValue'] for a in ('speed-index', 'total-blocking-time', 'cumulative-layout-shift')}
    return scores, audits['first-contentful-paint']['numericValue'], audits['largest-contentful-paint']['numericValue'], \
        [a for a, v in audits.items() if v.get('score') is not None and v['score'] < 1 and v.get('scoreDisplayMode') == 'binary'], metrics


def main():
    folder = tempfile.mkdtemp(prefix='zq-lighthouse-')
    vproc, hub, port = start_room(HUB, VPROC, folder, ',name=Room 1')
    bare = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Bare)
    threading.Thread(target=bare.serve_forever, daemon=True).start()
    try:
        while True:  # the processor's first report ends before anything is audited
            with urllib.request.urlopen(f'http://127.0.0.1:{port}/api/v1/devices/room1') as r:
                if json.load(r)['line'] == 'online':
                    break
            time.sleep(0.1)
        page, reference = [], []
        for _ in range(ROUNDS):
            page.append(audit(f'http://127.0.0.1:{port}/#room1', folder))
            reference.append(audit(f'http://127.0.0.1:{bare.server_port}/', folder))
        for name in page[0][0]:
            print(f'| {name} | ' + ' / '.join(f'{p[0][name]:.2f}' for p in page) + ' |')
        for i, what in ((1, 'first contentful paint'), (2, 'largest contentful paint')):
            p = statistics.median(x[i] for x in page)
            b = statistics.median(x[i] for x in reference)
            print(f'| {what} | {p:.0f} ms | bare page {b:.0f} ms | {p / b:.2f} × |')
        for m in page[0][4]:
            print(f'| {m} | ' + ' / '.join(f'{p[4][m]:.3g}' for p in page) + ' |')
        failed = sorted({a for x in page for a in x[3]})
        print('audits not passed:', ', '.join(failed) or 'none')
    finally:
        bare.shutdown()
        hub.terminate()
        vproc.terminate()
        hub.wait(5)
        vproc.wait(5)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()
