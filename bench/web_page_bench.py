#!/usr/bin/python3
"""The hub's control page against a plain WebSocket client, on a 360-pixel phone
viewport in headless Chromium, with a real zq-hub and a virtual processor:

  load    from the page's navigation to its first full state shown, against a plain
          client's connect to the snapshot's arrival (ROUNDS loads);
  change  from a change typed on the processor's front panel to the page's slider
          showing it, against the event's arrival in the plain client (CHANGES);
  slider  from a slider's move on the page (sent over the page's open event stream)
          to the processor's acknowledgement (the change event in the plain client),
          against the same command as a new HTTP request from the page (ROUNDS each).

Usage: bench/web_page_bench.py ZQ_HUB ZQ_VPROC [CHANGES=200] [ROUNDS=20]
"""
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

import websocket
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

from programs import start_room

HUB, VPROC = sys.argv[1], sys.argv[2]
CHANGES = int(sys.argv[3]) if len(sys.argv) > 3 else 200
ROUNDS = int(sys.argv[4]) if len(sys.argv) > 4 else 20


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def row(name, page, plain):
    print(f'| {name} | {statistics.median(page):.1f} ms | {percentile(page, 99):.1f} ms | '
          f'{statistics.median(plain):.1f} ms | {percentile(plain, 99):.1f} ms | '
          f'{statistics.median(page) / max(statistics.median(plain), 1e-3):.1f} |')


def main():
    folder = tempfile.mkdtemp(prefix='zq-web-bench-')
    vproc, hub, port = start_room(HUB, VPROC, folder)
    events = f'ws://127.0.0.1:{port}/api/v1/events'

    options = webdriver.ChromeOptions()
    for flag in ('--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', f'--user-data-dir={folder}/chromium'):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    browser = webdriver.Chrome(service=Service(shutil.which('chromedriver') or '/usr/bin/chromedriver'),
                               options=options)
    browser.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                            {'width': 360, 'height': 740, 'deviceScaleFactor': 2, 'mobile': True})
    try:
        # The processor's first report ends before anything is measured.
        while True:
            c = websocket.create_connection(events)
            online = json.loads(c.recv())['devices'][0]['line'] == 'online'
            c.close()
            if online:
                break
            time.sleep(0.1)

        load_page, load_plain = [], []
        for _ in range(ROUNDS):
            began = time.perf_counter()
            c = websocket.create_connection(events)
            json.loads(c.recv())
            load_plain.append((time.perf_counter() - began) * 1000)
            c.close()
            browser.get(f'http://127.0.0.1:{port}/')
            WebDriverWait(browser, 15, poll_frequency=0.01).until(
                lambda b: b.execute_script("return performance.getEntriesByName('zq-full-state').length"))
            load_page.append(browser.execute_script(
                "return performance.getEntriesByName('zq-full-state')[0].startTime"))

        # The page notes when the slider's text changes; the plain client when the event comes.
        browser.execute_script('''
            window.seen = [];
            new MutationObserver(() => seen.push(performance.timeOrigin + performance.now()))
              .observe(document.getElementById('s-MusicEQ100Hz'), {attributes: true, attributeFilter: ['aria-valuetext']});''')
        plain = websocket.create_connection(events, timeout=15)
        json.loads(plain.recv())
        change_page, change_plain = [], []
        byte = 10
        for i in range(CHANGES):
            byte = 11 if byte == 10 else 10
            sent = time.time() * 1000
            vproc.stdin.write(f'set 26 {byte}\n')
            vproc.stdin.flush()
            while True:
                e = json.loads(plain.recv())
                if e.get('type') == 'change' and e.get('setting') == 'MusicEQ100Hz' and e.get('byte') == byte:
                    break
            change_plain.append(time.time() * 1000 - sent)
            seen = WebDriverWait(browser, 15, poll_frequency=0.002).until(
                lambda b: b.execute_script(f'return seen.length > {i} ? seen[{i}] : null'))
            change_page.append(seen - sent)

        # A slider moved on the page, against the same command as an HTTP request.
        def acknowledged(start_js):
            sent = browser.execute_script(start_js)
            while True:
                e = json.loads(plain.recv())
                if e.get('type') == 'change' and e.get('setting') == 'MusicEQ1kHz':
                    return time.time() * 1000 - sent
        slider_page, slider_http = [], []
        # Each a new value: the slider at its third or fourth step, the request the middle.
        for i in range(ROUNDS * 2):
            index = 3 + i % 2
            slider_page.append(acknowledged(f'''
                const s = document.getElementById('s-MusicEQ1kHz');
                s.value = {index}; s.dispatchEvent(new Event('input'));
                return performance.timeOrigin + performance.now();'''))
            slider_http.append(acknowledged(f'''
                const t = performance.timeOrigin + performance.now();
                fetch('/api/v1/devices/room1/settings/MusicEQ1kHz', {{method: 'PUT',
                  headers: {{'Content-Type': 'application/json'}}, body: JSON.stringify({{byte: {7 + index}}})}});
                return t;'''))
        plain.close()

        print(f'{ROUNDS} loads, {CHANGES} front-panel changes; 360-pixel viewport, headless Chromium')
        print('| | page p50 | page p99 | plain client p50 | plain client p99 | page / plain (p50) |')
        print('|---|---|---|---|---|---|')
        row('load to the first full state', load_page, load_plain)
        row('front-panel change to the update', change_page, change_plain)
        print()
        print('| | over the event stream p50 | p99 | as an HTTP request p50 | p99 | stream / HTTP (p50) |')
        print('|---|---|---|---|---|---|')
        row('slider move to the acknowledgement', slider_page, slider_http)
    finally:
        browser.quit()
        hub.terminate()
        hub.wait()
        vproc.terminate()
        vproc.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    main()
