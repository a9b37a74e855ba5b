#!/usr/bin/python3
"""The hub's control page in a real browser (headless Chromium through chromedriver),
against a real zq-hub owning a real virtual processor, both started here on loopback;
and a page of another site in the same browser, trying to reach the processor.

Usage: test_web_page.py ZQ_HUB ZQ_VPROC [--screenshots FOLDER]

Every wait is bounded and ends as soon as the page or the processor shows what is
awaited; nothing waits for a time to pass.
"""
import contextlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

WAIT = 15  # seconds, only against a hang
# axe-core from the npm registry (tools/deps.sh test installs it).
NPM_ROOT = (subprocess.run(['npm', 'root', '-g'], capture_output=True, text=True).stdout.strip()
            if shutil.which('npm') else '') or '/usr/lib/node_modules'
AXE = os.path.join(NPM_ROOT, 'axe-core', 'axe.min.js')

HUB, VPROC = sys.argv[1], sys.argv[2]
SCREENSHOTS = sys.argv[sys.argv.index('--screenshots') + 1] if '--screenshots' in sys.argv else None


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Program:
    """A started program whose standard output is collected line by line."""

    def __init__(self, args, env):
        self.lines = []
        self.changed = threading.Condition()
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=env, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip('\n'))
                self.changed.notify_all()

    def wait_line(self, pattern, start=0):
        """The first line from `start` on that matches, once printed."""
        deadline = time.monotonic() + WAIT
        with self.changed:
            while True:
                for line in self.lines[start:]:
                    if re.search(pattern, line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise AssertionError(f'no line like {pattern!r} in {self.lines[-20:]}')
                self.changed.wait(left)

    def type(self, command):
        self.process.stdin.write(command + '\n')
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix='zq-web-')
        os.chmod(cls.folder, 0o700)
        cls.env = dict(os.environ, XDG_RUNTIME_DIR=cls.folder, LC_ALL='C.UTF-8')
        cls.tty = os.path.join(cls.folder, 'ttyZQ')
        cls.vproc = Program([VPROC, '--link', cls.tty], cls.env)
        cls.vproc.wait_line(re.escape(cls.tty))
        cls.port = free_port()
        cls.start_hub()
        options = webdriver.ChromeOptions()
        for flag in ('--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--lang=en-GB',
                     f'--user-data-dir={cls.folder}/chromium', '--window-size=1280,900'):
            options.add_argument(flag)
        # Chromium's sandbox cannot start as root; everyone else keeps it.
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        options.add_experimental_option('prefs', {'intl.accept_languages': 'en-GB,en'})
        cls.browser = webdriver.Chrome(service=Service(shutil.which('chromedriver') or '/usr/bin/chromedriver'),
                                       options=options)
        cls.browser.set_script_timeout(WAIT)
        cls.browser.get(cls.url())
        cls.until(lambda b: b.find_elements(By.ID, 's-MusicVolume'))

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.hub.stop()
        cls.vproc.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def start_hub(cls):
        cls.hub = Program([HUB, '--listen', f'127.0.0.1:{cls.port}', '--no-unix-socket',
                           '--presets', os.path.join(cls.folder, 'presets'),
                           '--device', f'room1={cls.tty},name=Room 1,name-zh=一号房'], cls.env)
        cls.hub.wait_line('listening on http')

    @classmethod
    def url(cls, path='/'):
        return f'http://127.0.0.1:{cls.port}{path}'

    @classmethod
    def until(cls, condition, message=''):
        return WebDriverWait(cls.browser, WAIT, poll_frequency=0.02).until(condition, message)

    def api(self, path):
        with urllib.request.urlopen(self.url('/api/v1' + path), timeout=WAIT) as r:
            return json.load(r)

    def post(self, path):
        request = urllib.request.Request(self.url('/api/v1' + path), method='POST')
        with urllib.request.urlopen(request, timeout=WAIT) as r:
            return json.load(r)

    def value_text(self, name):
        return self.browser.find_element(By.ID, f's-{name}').get_attribute('aria-valuetext')

    def wait_text(self, name, text):
        self.until(lambda b: self.value_text(name) == text, f'{name} never showed {text!r}')

    def set_from_front_panel(self, number, byte):
        start = len(self.vproc.lines)
        self.vproc.type(f'set {number} {byte}')
        self.vproc.wait_line(r' = ', start)

    def english(self):
        if self.browser.find_element(By.TAG_NAME, 'html').get_attribute('lang') != 'en':
            self.browser.find_element(By.ID, 'language').click()

    def axe(self, state):
        """axe-core's WCAG 2.1 A and AA rules and its best practices on the page as it is
        now: the violations, each with the elements it names."""
        b = self.browser
        if not os.path.exists(AXE):
            self.fail(f'{AXE} is missing: run tools/deps.sh test')
        if not b.execute_script('return !!window.axe'):
            with open(AXE, encoding='utf-8') as f:
                b.execute_script(f.read())
        found = b.execute_async_script('''
            const done = arguments[arguments.length - 1];
            axe.run(document, { runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice', 'experimental'] })
              .then((r) => done(r.violations.map((v) => [v.id, v.impact, v.nodes.map((n) => n.target.join(' ')).slice(0, 5)])))
              .catch((e) => done([['axe failed', String(e), []]]));''')
        self.assertEqual(found, [], state)

    # ---- the checks ----

    def test_1_shows_the_processors_state_with_names_and_texts(self):
        self.english()
        d = self.api('/devices/room1')
        venue = self.browser.find_element(By.ID, 'devices').text
        self.assertIn('Room 1', venue)
        self.assertIn('Online', venue)
        text = lambda e: e.get_attribute('textContent').strip()
        # Every setting: its plain caption in the page's language, the display's text as
        # its value (the folded ones too).
        for info in self.api('/catalogue')['settings']:
            if 'zq-5100' not in info['models']:
                self.assertFalse(self.browser.find_elements(By.ID, f's-{info["name"]}'), info['name'])
                continue
            if info['kind'] == 'selector' and info['name'] != 'MusicPitch':
                legend = self.browser.find_element(By.XPATH, f'//input[@name="r-{info["name"]}"]/ancestor::fieldset[1]/legend')
                self.assertEqual(text(legend), info['caption']['en'])
                checked = self.browser.find_element(By.CSS_SELECTOR, f'input[name="r-{info["name"]}"]:checked')
                self.assertEqual(int(checked.get_attribute('value')), d['settings'][info['name']]['byte'])
                continue
            label = self.browser.find_element(By.CSS_SELECTOR, f'label[for="s-{info["name"]}"]')
            self.assertEqual(text(label), info['caption']['en'], info['name'])
            self.assertEqual(self.value_text(info['name']), d['settings'][info['name']]['text'], info['name'])
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, '#remote button.mute').get_attribute('aria-pressed'),
                         'true' if d['mute'] else 'false')
        # The accessible names the browser computes: none is empty.
        for e in self.browser.find_elements(By.CSS_SELECTOR, 'button, input, select'):
            if self.browser.execute_script('return arguments[0].checkVisibility()', e):
                self.assertTrue(e.accessible_name.strip(), e.get_attribute('outerHTML')[:120])

    def test_1b_text_contrast(self):
        """Every visible text against the background it stands on, as WCAG AA asks."""
        low = self.browser.execute_script('''
            const rgb = (c) => (c.match(/[\\d.]+/g) || []).map(Number);
            const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
              .reduce((a, v, i) => a + v * [0.2126, 0.7152, 0.0722][i], 0);
            const back = (e) => { for (; e; e = e.parentElement) { const c = rgb(getComputedStyle(e).backgroundColor); if (c.length === 3 || c[3] > 0) return c; } return [255, 255, 255]; };
            const low = [];
            for (const e of document.querySelectorAll('body *')) {
              if (!e.offsetParent && e.tagName !== 'BODY' || ![...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;
              const a = lum(rgb(getComputedStyle(e).color)), b = lum(back(e));
              const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
              if (ratio < 4.5) low.push(`${e.tagName} ${e.textContent.trim().slice(0, 20)}: ${ratio.toFixed(2)}`);
            }
            return low;''')
        self.assertEqual(low, [])

    def test_1c_axe_finds_nothing_connected(self):
        """In both languages, every group unfolded, a refusal shown beside its control, a
        question asked, and on a phone."""
        self.english()
        b = self.browser

        def unfold():
            for fold in b.find_elements(By.CSS_SELECTOR, '#folds details'):
                if not fold.get_attribute('open'):
                    fold.find_element(By.TAG_NAME, 'summary').click()
        try:
            unfold()
            self.axe('connected, English')
            b.find_element(By.ID, 'language').click()
            unfold()
            self.axe('connected, Chinese')
            b.find_element(By.ID, 'language').click()
            unfold()
            b.find_element(By.ID, 'preset-name').send_keys('quiet night')
            b.find_element(By.XPATH, '//button[text()="Save current as"]').click()
            self.until(lambda _: b.find_elements(By.CSS_SELECTOR, '.error.failed'))
            self.axe('a refusal shown')
            b.find_element(By.ID, 'preset-name').clear()
            b.find_element(By.XPATH, '//button[text()="Reset"]').click()
            self.until(lambda _: b.find_element(By.ID, 'confirm').get_attribute('open'))
            self.axe('a question asked')
            b.find_element(By.ID, 'confirm-no').click()
            with self.phone():
                self.axe('on a phone')
        finally:
            for fold in b.find_elements(By.CSS_SELECTOR, '#folds details[open]'):
                fold.find_element(By.TAG_NAME, 'summary').click()

    def test_2_a_moved_slider_sends_its_frame(self):
        import websocket
        self.english()
        watcher = websocket.create_connection(f'ws://127.0.0.1:{self.port}/api/v1/events', timeout=WAIT)
        self.assertEqual(json.loads(watcher.recv())['type'], 'snapshot')
        start = len(self.vproc.lines)
        before = self.api('/devices/room1/settings/MusicVolume')['byte']
        slider = self.browser.find_element(By.ID, 's-MusicVolume')
        slider.send_keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
        want = before + 3
        self.vproc.wait_line(rf'<- MusicVolume = {want}$', start)
        self.until(lambda b: self.api('/devices/room1/settings/MusicVolume')['byte'] == want)
        self.assertEqual(self.value_text('MusicVolume'), str(want))
        # The slider's commands went over the page's open event stream, not as requests.
        while True:
            e = json.loads(watcher.recv())
            if e.get('setting') == 'MusicVolume':
                self.assertTrue(e['source'].startswith('ws '), e['source'])
                break
        watcher.close()
        # A whole drag at once: the latest value arrives, and far fewer frames than steps.
        start = len(self.vproc.lines)
        self.browser.execute_script('''
            const s = document.getElementById('s-EchoLevel');
            for (let v = 0; v <= 40; ++v) { s.value = v; s.dispatchEvent(new Event('input')); }''')
        self.vproc.wait_line(r'<- EchoLevel = 40$', start)
        sent = [l for l in self.vproc.lines[start:] if '<- EchoLevel' in l]
        self.assertLess(len(sent), 41)

    def test_3_a_front_panel_change_shows(self):
        self.english()
        began = time.monotonic()
        self.set_from_front_panel(26, 15)
        self.wait_text('MusicEQ100Hz', '+5dB')
        self.set_from_front_panel(26, 10)
        self.wait_text('MusicEQ100Hz', '0dB')
        print(f'front-panel change to the page: {(time.monotonic() - began) / 2 * 1000:.0f} ms each',
              file=sys.stderr)

    def test_3b_the_current_effect_mode_is_marked_live(self):
        self.english()
        modes = lambda: [m.get_attribute('aria-pressed') for m in self.browser.find_elements(By.CSS_SELECTOR, 'button.mode')]
        start = len(self.vproc.lines)
        self.browser.find_elements(By.CSS_SELECTOR, 'button.mode')[2].click()
        self.vproc.wait_line(r'recall effect mode 3', start)
        self.until(lambda b: modes() == ['false', 'false', 'true', 'false', 'false'], 'mode 3 never marked')
        # Another client's recall, then its reset: the page follows both.
        self.post('/devices/room1/effect-modes/5/recall')
        self.until(lambda b: modes() == ['false', 'false', 'false', 'false', 'true'], 'mode 5 never marked')
        self.post('/devices/room1/reset')
        self.until(lambda b: modes() == ['false'] * 5, 'a mode still marked after the reset')

    def test_4_language_switch(self):
        self.english()
        label = lambda: self.browser.find_element(By.CSS_SELECTOR, 'label[for="s-MusicVolume"]').text
        self.assertEqual(label(), 'Music volume')
        self.browser.find_element(By.ID, 'language').click()
        self.assertEqual(label(), '音乐音量')
        self.assertEqual(self.browser.find_element(By.TAG_NAME, 'html').get_attribute('lang'), 'zh-CN')
        self.assertIn('一号房', self.browser.find_element(By.ID, 'devices').text)
        self.browser.find_element(By.ID, 'language').click()
        self.assertEqual(label(), 'Music volume')

    def test_5_reconnects_after_the_hub_restarts(self):
        self.english()
        self.hub.stop()
        self.until(lambda b: 'hub-offline' in b.find_element(By.TAG_NAME, 'body').get_attribute('class'))
        # Nothing claims to know the room, and nothing takes a change or the focus.
        b = self.browser
        for card in b.find_elements(By.CSS_SELECTOR, '#devices .device'):
            self.assertIn('Not known: the hub is unreachable', card.text)
            self.assertNotIn('Online', card.text)
        self.assertEqual(self.value_text('MusicVolume'), 'unknown')
        self.assertIn('Not known', b.find_element(By.ID, 'room-line').text)
        focused = b.execute_script('''
            return [...document.querySelectorAll('#devices button, #devices input, #remote button, #remote input, #folds summary')]
              .filter((e) => { e.focus(); return document.activeElement === e; }).length''')
        self.assertEqual(focused, 0)
        self.axe('the hub unreachable')
        b.find_element(By.ID, 'language').click()
        self.axe('the hub unreachable, Chinese')
        b.find_element(By.ID, 'language').click()
        self.set_from_front_panel(27, 13)  # while no hub listens
        self.start_hub()
        self.until(lambda b: 'hub-offline' not in b.find_element(By.TAG_NAME, 'body').get_attribute('class'))
        self.wait_text('MusicEQ330Hz', '+3dB')  # the hub's new snapshot
        self.set_from_front_panel(27, 10)
        self.wait_text('MusicEQ330Hz', '0dB')

    def test_5b_resumes_after_a_lost_stream(self):
        """The stream drops while the hub runs on: the page asks to resume after the last
        event it saw, gets only what it missed (no snapshot), and shows it."""
        self.english()
        b = self.browser
        script = b.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': '''
            window.zqSockets = [];
            const Original = window.WebSocket;
            window.WebSocket = class extends Original {
              constructor(url) {
                super(url);
                const record = { url, first: null };
                zqSockets.push(record);
                this.addEventListener('message', (m) => { if (!record.first) record.first = JSON.parse(m.data).type; });
                record.socket = this;
              }
            };'''})
        try:
            b.get(self.url('/index.html#room1'))
            self.until(lambda _: b.execute_script('return zqSockets.length && zqSockets[0].first') == 'snapshot')
            self.set_from_front_panel(28, 12)  # an event the page sees: its number is the last it knows
            self.wait_text('MusicEQ1kHz', '+2dB')
            b.execute_script('zqSockets[0].socket.close()')
            # Missed while away (the page waits at least a fifth of a second before it
            # reconnects; should it be back sooner, the change comes live, as it must).
            self.set_from_front_panel(28, 14)
            self.until(lambda _: b.execute_script('return zqSockets.length > 1 && zqSockets[1].first'))
            again = b.execute_script('return [zqSockets[1].url, zqSockets[1].first]')
            self.assertRegex(again[0], r'[?&]since=\d+&instance=\w+')
            self.assertEqual(again[1], 'resumed')
            self.wait_text('MusicEQ1kHz', '+4dB')
            self.set_from_front_panel(28, 10)
            self.wait_text('MusicEQ1kHz', '0dB')
        finally:
            b.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': script['identifier']})
            b.get(self.url())
            self.until(lambda b: b.find_elements(By.ID, 's-MusicVolume'))

    @contextlib.contextmanager
    def phone(self, touch=False):
        """Chromium's emulation of a 360 × 740 phone, with a touch screen if asked."""
        b = self.browser
        b.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                          {'width': 360, 'height': 740, 'deviceScaleFactor': 2, 'mobile': True})
        if touch:
            b.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 1})
        try:
            yield b
        finally:
            if touch:
                b.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': False})
            b.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
            b.execute_script('window.scrollTo(0, 0)')

    def test_6_phone_layout(self):
        self.english()
        with self.phone() as b:
            width = b.execute_script('return [document.documentElement.scrollWidth, window.innerWidth]')
            self.assertLessEqual(width[0], width[1])
            small = b.execute_script('''
                return [...document.querySelectorAll('button, select, input[type=range], .choice span, a, summary')]
                  .filter(e => e.checkVisibility())
                  .map(e => [e.id || e.textContent.trim(), e.getBoundingClientRect()])
                  .filter(([, r]) => r.height < 44 || r.width < 44).map(([n]) => n)''')
            self.assertEqual(small, [])
            # A room's everyday controls, with their step buttons, all on the first screen.
            below = b.execute_script('''
                const everyday = ['#s-MusicVolume', '#s-MicVolume', '#remote button.mute', '#s-MusicPitch', '#s-EchoLevel']
                  .map((q) => document.querySelector(q));
                if (everyday.includes(null)) return 'missing';
                const steps = everyday.flatMap((e) => [...e.parentElement.querySelectorAll('button.step')]);
                const all = [...everyday, ...steps, ...document.querySelectorAll('button.mode')];
                return all.filter((e) => e.getBoundingClientRect().bottom > innerHeight).map((e) => e.id || e.textContent);''')
            self.assertEqual(below, [])
            self.assertEqual(len(b.find_elements(By.CSS_SELECTOR, 'button.mode')), 5)
            if SCREENSHOTS:
                b.save_screenshot(os.path.join(SCREENSHOTS, 'web-page-360.png'))
            # The header stays at the top with the room, its line and the hub's state.
            b.execute_script('window.scrollTo(0, document.body.scrollHeight)')
            header = b.find_element(By.CSS_SELECTOR, 'header')
            self.until(lambda _: b.execute_script('return scrollY') > 0)
            self.assertEqual(b.execute_script('return arguments[0].getBoundingClientRect().top', header), 0)
            for words in ('Room 1', 'Online', 'Connected'):
                self.assertIn(words, header.text)
        if SCREENSHOTS:
            b.set_window_size(1280, 900)
            b.save_screenshot(os.path.join(SCREENSHOTS, 'web-page-1280.png'))

    def test_6b_a_thumb_drags_a_slider(self):
        """A touch drag across the music volume: never two changes sent in one frame while
        it moves, and the processor ends where the thumb was let go."""
        self.english()
        with self.phone(touch=True) as b:
            b.execute_script('''
                window.zqSends = []; window.zqFrame = 0;
                (function tick() { window.zqFrame += 1; requestAnimationFrame(tick); })();
                const send = WebSocket.prototype.send;
                WebSocket.prototype.send = function (data) {
                  try { const m = JSON.parse(data); if (m.path && m.path.endsWith('/MusicVolume')) zqSends.push([zqFrame, m.body.byte]); } catch (e) {}
                  return send.call(this, data);
                };''')
            r = b.execute_script('''
                const s = document.getElementById('s-MusicVolume'); const r = s.getBoundingClientRect();
                return [r.left, r.top + r.height / 2, r.width, Number(s.value), Number(s.max)]''')
            left, y, width, value, top = r
            x = left + 8 + (width - 16) * value / top
            start = len(self.vproc.lines)
            touch = lambda kind, x: b.execute_cdp_cmd('Input.dispatchTouchEvent', {
                'type': kind, 'touchPoints': [] if kind == 'touchEnd' else [{'x': x, 'y': y}]})
            touch('touchStart', x)
            end = left + width * 0.9
            for i in range(1, 31):
                touch('touchMove', x + (end - x) * i / 30)
            touch('touchEnd', end)
            want = int(b.find_element(By.ID, 's-MusicVolume').get_attribute('value'))
            self.assertGreater(want, value)
            self.vproc.wait_line(rf'<- MusicVolume = {want}$', start)
            sends = b.execute_script('return zqSends')
            self.assertEqual(sends[-1][1], want)
            frames = [f for f, _ in sends[:-1]]
            self.assertEqual(len(frames), len(set(frames)), sends)
            # A step button: one step up, once.
            start = len(self.vproc.lines)
            b.find_element(By.CSS_SELECTOR, '#remote button[aria-label="Raise Music volume"]').click()
            self.vproc.wait_line(rf'<- MusicVolume = {want + 1}$', start)

    def test_6c_the_venue_list_mutes_and_sets_the_music_volume(self):
        self.english()
        b = self.browser
        card = b.find_element(By.XPATH, '//ul[@id="devices"]/li[.//a[text()="Room 1"]]')
        mute = card.find_element(By.CSS_SELECTOR, 'button.mute')
        was = self.api('/devices/room1/mute')['on']
        mute.click()
        self.until(lambda _: self.api('/devices/room1/mute')['on'] == (not was))
        self.until(lambda _: mute.get_attribute('aria-pressed') == ('false' if was else 'true'))
        mute.click()
        self.until(lambda _: self.api('/devices/room1/mute')['on'] == was)
        before = self.api('/devices/room1/settings/MusicVolume')['byte']
        start = len(self.vproc.lines)
        card.find_element(By.CSS_SELECTOR, 'button[aria-label="Lower Music volume"]').click()
        self.vproc.wait_line(rf'<- MusicVolume = {before - 1}$', start)
        # The room's own view follows.
        self.wait_text('MusicVolume', str(before - 1))

    def test_6d_connecting_until_the_hub_has_told(self):
        """While the event stream has not answered the page says it is connecting, not
        that there is no processor."""
        b = self.browser
        # A stream that never opens, as on a network that holds the upgrade back.
        script = b.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {
            'source': 'window.WebSocket = class { constructor() { this.readyState = 0; } send() {} close() {} };'})
        try:
            b.get(self.url('/index.html'))
            self.until(lambda _: b.find_element(By.ID, 'devices').text)
            self.english()
            self.assertEqual(b.find_element(By.ID, 'devices').text, 'Connecting…')
        finally:
            b.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': script['identifier']})
            b.get(self.url())
            self.until(lambda b: b.find_elements(By.ID, 's-MusicVolume'))

    def test_7_page_headers(self):
        with urllib.request.urlopen(self.url('/'), timeout=WAIT) as r:
            csp = r.headers['Content-Security-Policy']
            self.assertIn("default-src 'self'", csp)
            self.assertEqual(r.headers['X-Content-Type-Options'], 'nosniff')
        # No file outside the page's folder, nor another Host's.
        for path, host in (('/../hub/openapi.json', None), ('/.hidden', None), ('/', 'attacker.example')):
            request = urllib.request.Request(self.url(path), headers={'Host': host} if host else {})
            with self.assertRaises(urllib.error.HTTPError) as e:
                urllib.request.urlopen(request, timeout=WAIT)
            self.assertEqual(e.exception.code, 404, path)

    def test_7a_compressed_for_who_takes_it(self):
        """The page, its scripts and the catalogue in gzip for a client that takes it, as
        they are for one that does not; small answers and a refusal of gzip stay plain."""
        import gzip

        def fetch(path, encoding=None):
            request = urllib.request.Request(self.url(path), headers={'Accept-Encoding': encoding} if encoding else {})
            with urllib.request.urlopen(request, timeout=WAIT) as r:
                return r.headers.get('Content-Encoding'), r.headers.get('Vary', ''), r.read()
        for path in ('/', '/main.js', '/controls.js', '/style.css', '/api/v1/catalogue', '/api/v1/openapi.json'):
            _, _, plain = fetch(path)
            coding, vary, body = fetch(path, 'br, gzip;q=0.8')
            self.assertEqual(coding, 'gzip', path)
            self.assertIn('Accept-Encoding', vary, path)
            self.assertEqual(gzip.decompress(body), plain, path)
            self.assertLess(len(body), len(plain) / 2, path)
            self.assertIsNone(fetch(path, 'gzip;q=0, identity')[0], path)
        self.assertIsNone(fetch('/favicon.ico', 'gzip')[0])

    def test_7b_reconnects_do_not_use_up_the_hubs_places(self):
        """A phone on a weak network reconnects again and again: each stream that ended
        gives its place among an address's connections back."""
        import websocket
        for _ in range(40):  # more than the places one address has
            c = websocket.create_connection(f'ws://127.0.0.1:{self.port}/api/v1/events', timeout=WAIT)
            self.assertEqual(json.loads(c.recv())['type'], 'snapshot')
            c.close()
        self.assertEqual(self.api('/devices')['devices'][0]['id'], 'room1')

    def test_8_presets_saved_and_sent(self):
        self.english()
        b = self.browser
        fold = b.find_element(By.ID, 'device-commands')
        if not fold.get_attribute('open'):
            fold.find_element(By.TAG_NAME, 'summary').click()
        name = b.find_element(By.ID, 'preset-name')
        # The field says what it takes; a name it does not take is refused right below it,
        # in a live region, and nowhere out of sight.
        takes = b.find_element(By.ID, name.get_attribute('aria-describedby')).text
        self.assertIn('Letters, digits', takes)
        name.send_keys('quiet night')
        save = b.find_element(By.XPATH, '//button[text()="Save current as"]')
        save.click()
        error = save.find_element(By.XPATH, '../following-sibling::p[1]')
        self.until(lambda _: 'Not a valid name: quiet night' in error.text, 'no refusal next to the button')
        self.assertEqual(error.get_attribute('aria-live'), 'polite')
        self.assertEqual(name.get_attribute('aria-invalid'), 'true')
        self.assertEqual(b.find_element(By.ID, 'device-status').text, '')
        name.clear()
        name.send_keys('tonight')
        save.click()
        self.until(lambda _: 'tonight' in self.api('/presets')['presets'])
        self.until(lambda _: error.text == 'Saved')
        self.until(lambda _: b.find_elements(By.CSS_SELECTOR, '#preset-list option[value="tonight"]'))
        start = len(self.vproc.lines)
        b.find_element(By.XPATH, '//button[text()="Send to the processor"]').click()
        self.axe('during a download')
        # The download: every stored setting in turn, the microphone's equaliser last.
        self.vproc.wait_line(r'<- MicEQ8kHz = 10$', start)
        sent = b.find_element(By.XPATH, '//button[text()="Send to the processor"]/../following-sibling::p[1]')
        self.until(lambda _: sent.text == 'Sent')

    def test_8b_a_page_of_another_site_changes_nothing(self):
        """A page of another site (served here on another port) posts the processor's
        frames to the hub's port, as a body no page can be kept from sending, and opens the
        device's line as a WebSocket with binary frames: the hub takes none of it as a
        line, and the processor, which logs every frame it takes, takes none. A change
        through the API afterwards arrives: had the page's frames got through, they would
        have arrived before it."""
        import functools
        import http.server

        def frame(parameter, value):
            code = parameter - 1
            return [0xAA, code, value, (0xFF - (0xAA + code + value)) & 0xFF]
        connect = frame(1, 2)  # the panel's connect, as the stereo model
        frames = frame(2, 7) + frame(1, 10)  # MusicVolume = 7, mute toggled

        elsewhere = os.path.join(self.folder, 'elsewhere')
        os.makedirs(elsewhere, exist_ok=True)
        with open(os.path.join(elsewhere, 'index.html'), 'w', encoding='utf-8') as f:
            f.write('<!doctype html><html lang="en"><title>Elsewhere</title><p>Another site')
        site = http.server.ThreadingHTTPServer(
            ('127.0.0.1', 0), functools.partial(http.server.SimpleHTTPRequestHandler, directory=elsewhere))
        threading.Thread(target=site.serve_forever, daemon=True).start()
        b = self.browser
        try:
            before = self.api('/devices/room1')
            start, hub_start = len(self.vproc.lines), len(self.hub.lines)
            b.get(f'http://127.0.0.1:{site.server_port}/')
            tried = b.execute_async_script('''
                const [hub, connect, frames, done] = arguments;
                const body = new Uint8Array(frames);
                const post = (path) => fetch(`http://${hub}${path}`, {method: 'POST', mode: 'no-cors', body})
                    .then((r) => `answered (${r.type})`, (e) => `failed (${e.name})`);
                const line = (path) => new Promise((settled) => {
                    const socket = new WebSocket(`ws://${hub}${path}`);
                    socket.binaryType = 'arraybuffer';
                    let opened = false;
                    socket.onopen = () => {
                        opened = true;
                        socket.send(new Uint8Array(connect));
                        for (let i = 0; i < frames.length; i += 4) socket.send(body.slice(i, i + 4));
                        socket.close();
                    };
                    socket.onclose = () => settled(opened ? 'opened' : 'refused');
                });
                Promise.all([post('/'), post('/api/v1/devices/room1/line'),
                             post('/api/v1/devices/room1/settings/MusicVolume'),
                             line('/api/v1/devices/room1/line'), line('/api/v1/events')])
                    .then(done);''', f'127.0.0.1:{self.port}', connect, frames)
            self.assertEqual(tried[3:], ['refused', 'refused'], tried)
            # The hub saw the page, and said why it turned it away.
            self.hub.wait_line(re.escape(f'a web page from http://127.0.0.1:{site.server_port}'), hub_start)
            volume = before['settings']['MusicVolume']['byte']
            control = 33 if volume != 33 else 34
            request = urllib.request.Request(self.url('/api/v1/devices/room1/settings/MusicVolume'), method='PUT',
                                             data=json.dumps({'byte': control}).encode(),
                                             headers={'Content-Type': 'application/json'})
            urllib.request.urlopen(request, timeout=WAIT).close()
            arrived = self.vproc.lines.index(self.vproc.wait_line(rf'<- MusicVolume = {control}$', start), start)
            taken = [l for l in self.vproc.lines[start:arrived] if '<-' in l]
            self.assertEqual(taken, [], f'the page tried: {tried}')
            after = self.api('/devices/room1')
            self.assertEqual(after['mute'], before['mute'])
            self.assertEqual(after['line'], 'online')
        finally:
            site.shutdown()
            site.server_close()
            b.get(self.url())
            self.until(lambda b: b.find_elements(By.ID, 's-MusicVolume'))

    def test_9_asks_for_a_token_and_shows_an_offline_processor(self):
        """A second hub that lets nobody in without a token, with a processor that is
        not there."""
        tokens = os.path.join(self.folder, 'tokens')
        with open(tokens, 'w') as f:
            f.write('a-token-for-the-test-0123456789\n')
        os.chmod(tokens, 0o600)
        config = os.path.join(self.folder, 'hub.json')
        with open(config, 'w') as f:
            json.dump({'anonymousNetworks': [], 'tokenFile': tokens}, f)
        port = free_port()
        hub = Program([HUB, '--config', config, '--listen', f'127.0.0.1:{port}', '--no-unix-socket',
                       '--device', f'room9={self.folder}/nothing-here'], self.env)
        try:
            hub.wait_line('listening on http')
            b = self.browser
            b.get(f'http://127.0.0.1:{port}/')
            self.until(lambda _: b.find_element(By.ID, 'token-form').is_displayed())
            self.axe('asking for a token')
            b.find_element(By.ID, 'token').send_keys('not-the-token-at-all-0000', Keys.ENTER)
            self.until(lambda _: b.find_element(By.ID, 'token-message').text == 'That token is not accepted.')
            b.find_element(By.ID, 'token').send_keys('a-token-for-the-test-0123456789', Keys.ENTER)
            self.until(lambda _: not b.find_element(By.ID, 'token-form').is_displayed())
            # The event stream let the page in with the token too.
            self.until(lambda _: 'room9' in b.find_element(By.ID, 'devices').text)
            self.until(lambda _: b.find_element(By.ID, 'device-status').text.startswith(
                ('The processor is offline', 'Connecting')))
            # Values never heard read as unknown, never as "null", and take no change.
            self.assertEqual(self.value_text('MusicVolume'), 'unknown')
            self.assertNotIn('null', b.find_element(By.TAG_NAME, 'body').get_attribute('textContent'))
            self.assertIn('unknown', b.find_element(By.CSS_SELECTOR, '#remote button.mute').text)
            self.assertEqual(b.find_element(By.ID, 'remote').get_attribute('inert'), 'true')
            self.axe('the processor offline')
            b.find_element(By.ID, 'language').click()
            self.axe('the processor offline, Chinese')
            b.find_element(By.ID, 'language').click()
            # Not remembered unless asked.
            self.assertIsNone(b.execute_script("return localStorage.getItem('zq-hub-token')"))
        finally:
            hub.stop()
            self.browser.get(self.url())
            self.until(lambda b: b.find_elements(By.ID, 's-MusicVolume'))


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])
