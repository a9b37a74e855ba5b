#!/usr/bin/python3
"""The hub's OpenAPI document against the hub itself: the document is checked on its
own (OpenAPI 3.1, schemas that are valid JSON Schema 2020-12, every $ref resolved,
operation ids, path parameters, every error code the hub has), then a table of good
and bad requests goes to a real zq-hub owning a real virtual processor, and every
answer's status and body is validated against what the document says of it.

Usage: test_api_document.py ZQ_HUB ZQ_VPROC SOURCE_FOLDER
"""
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
import urllib.parse

import jsonschema
from jsonschema import Draft202012Validator

WAIT = 15  # seconds, only against a hang
HUB, VPROC, SOURCE = sys.argv[1], sys.argv[2], sys.argv[3]
FULL = 'api-document-full-token-0123456789'
READ = 'api-document-read-only-token-0123'
METHODS = ('get', 'put', 'post', 'patch', 'delete')


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_line(process, pattern):
    deadline = time.monotonic() + WAIT
    for line in process.stdout:
        if re.search(pattern, line):
            return line
        if time.monotonic() > deadline:
            break
    raise AssertionError(f'no line like {pattern!r}')


def drain(process):
    threading.Thread(target=lambda: [None for _ in process.stdout], daemon=True).start()


class Answer:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def json(self):
        return json.loads(self.body)


def exchange(port, data):
    """Sends `data` as it is and reads one answer (up to its Content-Length)."""
    with socket.create_connection(('127.0.0.1', port), timeout=WAIT) as s:
        s.sendall(data)
        received = b''
        while b'\r\n\r\n' not in received:
            chunk = s.recv(65536)
            if not chunk:
                break
            received += chunk
        head, _, body = received.partition(b'\r\n\r\n')
        lines = head.decode('latin-1').split('\r\n')
        status = int(lines[0].split()[1])
        headers = {k.strip().lower(): v.strip() for k, v in (l.split(':', 1) for l in lines[1:])}
        length = int(headers.get('content-length', 0))
        if not data.startswith(b'HEAD '):
            while len(body) < length:
                chunk = s.recv(65536)
                if not chunk:
                    break
                body += chunk
        return Answer(status, headers, body)


def request(port, method, path, body=None, token=FULL, headers=()):
    if isinstance(body, (dict, list)):
        body = json.dumps(body).encode()
    lines = [f'{method} /api/v1{path} HTTP/1.1', f'Host: 127.0.0.1:{port}', 'Connection: close']
    if token:
        lines.append(f'Authorization: Bearer {token}')
    if body is not None:
        lines.append(f'Content-Length: {len(body)}')
    lines += list(headers)
    return exchange(port, ('\r\n'.join(lines) + '\r\n\r\n').encode() + (body or b''))


class ApiDocument(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(SOURCE, 'hub', 'openapi.json'), encoding='utf-8') as f:
            cls.doc = json.load(f)
        cls.resolver = jsonschema.RefResolver('', cls.doc)
        cls.folder = tempfile.mkdtemp(prefix='zq-api-')
        os.chmod(cls.folder, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=cls.folder, LC_ALL='C.UTF-8')
        tty = os.path.join(cls.folder, 'ttyZQ')
        cls.vproc = subprocess.Popen([VPROC, '--link', tty], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, env=env)
        wait_line(cls.vproc, re.escape(tty))
        drain(cls.vproc)
        tokens = os.path.join(cls.folder, 'tokens')
        with open(tokens, 'w') as f:
            f.write(f'{FULL}\n{READ} read-only\n')
        os.chmod(tokens, 0o600)
        config = os.path.join(cls.folder, 'hub.json')
        with open(config, 'w') as f:
            json.dump({'anonymousNetworks': [], 'tokenFile': tokens}, f)
        cls.port = free_port()
        cls.hub = subprocess.Popen([HUB, '--config', config, '--listen', f'127.0.0.1:{cls.port}',
                                    '--no-unix-socket', '--presets', os.path.join(cls.folder, 'presets'),
                                    '--device', f'room1={tty}',
                                    '--device', f'room9={cls.folder}/nothing-here'],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        wait_line(cls.hub, 'listening on http')
        drain(cls.hub)
        deadline = time.monotonic() + WAIT
        while request(cls.port, 'GET', '/devices/room1').json()['line'] != 'online':
            if time.monotonic() > deadline:
                raise AssertionError('room1 never came online')
            time.sleep(0.02)

    @classmethod
    def tearDownClass(cls):
        for p in (cls.hub, cls.vproc):
            p.terminate()
            p.wait(5)
        shutil.rmtree(cls.folder, ignore_errors=True)

    # ---- the document on its own ----

    def resolve(self, node):
        while isinstance(node, dict) and '$ref' in node:
            node = self.resolver.resolve(node['$ref'])[1]
        return node

    def walk(self, node, where=''):
        if isinstance(node, dict):
            yield where, node
            for k, v in node.items():
                yield from self.walk(v, f'{where}/{k}')
        elif isinstance(node, list):
            for i, v in enumerate(node):
                yield from self.walk(v, f'{where}/{i}')

    def test_a_lint(self):
        doc = self.doc
        self.assertRegex(doc['openapi'], r'^3\.1\.\d+$')
        self.assertIn(doc.get('jsonSchemaDialect', 'https://spec.openapis.org/oas/3.1/dialect/base'),
                      ('https://spec.openapis.org/oas/3.1/dialect/base', 'https://json-schema.org/draft/2020-12/schema'))
        problems = []
        for where, node in self.walk(doc):
            if '$ref' in node:
                try:
                    self.resolver.resolve(node['$ref'])
                except jsonschema.RefResolutionError:
                    problems.append(f'{where}: {node["$ref"]} resolves to nothing')
            if 'nullable' in node and where.find('/properties/nullable') < 0:
                problems.append(f'{where}: nullable is not JSON Schema (use a "null" type)')
            if where.endswith('/schema') or re.search(r'/components/schemas/[^/]+$', where):
                try:
                    Draft202012Validator.check_schema(node)
                except jsonschema.SchemaError as e:
                    problems.append(f'{where}: {e.message}')
        ids = []
        for path, item in doc['paths'].items():
            declared = {p['name'] for p in item.get('parameters', []) if p['in'] == 'path'}
            for method in METHODS:
                if method not in item:
                    continue
                op = item[method]
                name = f'{method.upper()} {path}'
                if not op.get('operationId'):
                    problems.append(f'{name}: no operationId')
                ids.append(op.get('operationId'))
                here = declared | {p['name'] for p in op.get('parameters', []) if p['in'] == 'path'}
                if here != set(re.findall(r'{(\w+)}', path)):
                    problems.append(f'{name}: path parameters {sorted(here)}')
                # The examples of request bodies are requests the schema takes.
                for media, body in op.get('requestBody', {}).get('content', {}).items():
                    if 'example' in body and 'schema' in body:
                        try:
                            Draft202012Validator(body['schema'], resolver=self.resolver).validate(body['example'])
                        except jsonschema.ValidationError as e:
                            problems.append(f'{name}: its example: {e.message}')
                for status, r in op['responses'].items():
                    r = self.resolve(r)
                    if not r.get('description'):
                        problems.append(f'{name} {status}: no description')
                    if status not in ('101', '204') and not r.get('content'):
                        problems.append(f'{name} {status}: no body described')
        self.assertEqual(len(ids), len(set(ids)), 'operationIds repeat')
        # Every error code the hub has is one the document lists.
        listed = set(doc['components']['schemas']['Error']['properties']['error']['properties']['code']['enum'])
        codes = set()
        with open(os.path.join(SOURCE, 'session', 'error_codes.h'), encoding='utf-8') as f:
            text = f.read()
        # The codes the API answers with: an HTTP status follows each (0: never the API's).
        codes = set(re.findall(r'\{\s*"([a-z_]+)",\s*[1-5]\d\d,', text))
        self.assertTrue(codes)
        self.assertEqual(codes - listed, set())
        self.assertEqual(problems, [])

    # ---- the hub's answers against it ----

    def operation(self, method, path):
        """The document's path template and operation for a concrete path, or None."""
        for template, item in self.doc['paths'].items():
            if re.fullmatch(re.sub(r'{\w+}', '[^/]+', template), path.split('?')[0]):
                return template, item.get(method.lower())
        return None, None

    def check(self, method, path, answer):
        """The answer's status is documented for the operation, and its body validates."""
        template, op = self.operation(method, path)
        what = f'{method} {path} -> {answer.status} {answer.body[:200]!r}'
        if op is None:
            self.assertEqual(answer.status, 405, what)
            described = self.doc['components']['responses']['MethodNotAllowed']
            self.assertIn('allow', answer.headers, what)
        else:
            self.assertIn(str(answer.status), op['responses'], what)
            described = self.resolve(op['responses'][str(answer.status)])
        for name, header in described.get('headers', {}).items():
            if header.get('required'):
                self.assertIn(name.lower(), answer.headers, what)
        content = described.get('content')
        if not content:
            self.assertEqual(answer.body, b'', what)
            return
        media = answer.headers.get('content-type', '').split(';')[0]
        self.assertIn(media, content, what)
        if media == 'application/json':
            schema = content[media].get('schema', {})
            try:
                Draft202012Validator(schema, resolver=self.resolver).validate(answer.json())
            except jsonschema.ValidationError as e:
                self.fail(f'{what}: {e.message} at {list(e.absolute_path)}')

    def test_b_requests_good_and_bad(self):
        preset = request(self.port, 'GET', '/presets').json()  # none yet
        self.assertEqual(preset, {'presets': []})
        stored = None
        cases = [
            # (method, path, body, token, status)
            ('GET', '/devices', None, FULL, 200),
            ('GET', '/devices', None, None, 401),
            ('GET', '/devices', None, 'not-a-token-at-all-00000', 401),
            ('GET', '/devices/room1', None, FULL, 200),
            ('GET', '/devices/room9', None, FULL, 200),
            ('GET', '/devices/nowhere', None, FULL, 404),
            ('DELETE', '/devices/room1', None, FULL, 405),
            ('GET', '/devices/room1/settings', None, FULL, 200),
            ('GET', '/devices/room1/settings/MusicVolume', None, FULL, 200),
            ('GET', '/devices/room1/settings/Loudness', None, FULL, 404),
            ('GET', '/devices/room1/settings/CenterVolume', None, FULL, 422),
            ('PUT', '/devices/room1/settings/MusicVolume', {'value': 30}, FULL, 200),
            ('PUT', '/devices/room1/settings/MusicVolume', {'byte': 31}, FULL, 200),
            ('PUT', '/devices/room1/settings/MusicVolume', {'step': -1}, FULL, 200),
            ('PUT', '/devices/room1/settings/MusicSelect', {'text': 'Auto'}, FULL, 200),
            ('PUT', '/devices/room1/settings/MusicVolume', {'value': 30, 'byte': 3}, FULL, 400),
            ('PUT', '/devices/room1/settings/MusicVolume', {'value': 30, 'text': '5'}, FULL, 400),
            ('PUT', '/devices/room1/settings/MusicVolume', {'value': 30, 'x': 1}, FULL, 400),
            ('PUT', '/devices/room1/settings/MusicVolume', {}, FULL, 400),
            ('PUT', '/devices/room1/settings/MusicVolume', [30], FULL, 400),
            ('PUT', '/devices/room1/settings/MusicVolume', b'{', FULL, 400),
            ('PUT', '/devices/room1/settings/MusicVolume', {'value': 1.5}, FULL, 422),
            ('PUT', '/devices/room1/settings/MusicVolume', {'value': 99}, FULL, 422),
            ('PUT', '/devices/room1/settings/MusicVolume', {'value': 30}, READ, 403),
            ('PUT', '/devices/room9/settings/MusicVolume', {'value': 30}, FULL, 409),
            ('POST', '/devices/room1/settings/MusicVolume', {'value': 30}, FULL, 405),
            ('PATCH', '/devices/room1/settings', [{'name': 'MusicVolume', 'value': 29}], FULL, 200),
            ('PATCH', '/devices/room1/settings', {'MusicVolume': {'value': 28}}, FULL, 200),
            ('PATCH', '/devices/room1/settings', [{'value': 29}], FULL, 400),
            ('PATCH', '/devices/room1/settings', [{'name': 'MusicVolume', 'value': 1, 'byte': 2}], FULL, 400),
            ('PATCH', '/devices/room1/settings', [{'name': 'Nothing', 'value': 1}], FULL, 404),
            ('GET', '/devices/room1/mute', None, FULL, 200),
            ('PUT', '/devices/room1/mute', {'on': False}, FULL, 200),
            ('PUT', '/devices/room1/mute', {'on': 'no'}, FULL, 400),
            ('PUT', '/devices/room1/mute', {'on': False, 'again': True}, FULL, 400),
            ('PUT', '/devices/room9/mute', {'on': True}, FULL, 409),
            ('POST', '/devices/room1/effect-modes/2/recall', None, FULL, 200),
            ('POST', '/devices/room1/effect-modes/9/recall', None, FULL, 422),
            ('GET', '/devices/room1/effect-modes/2/recall', None, FULL, 405),
            ('POST', '/devices/room1/save-preset', {'preset': 'tonight'}, FULL, 201),
            ('POST', '/devices/room1/save-preset', {'preset': 'quiet night'}, FULL, 422),
            ('POST', '/devices/room1/save-preset', {}, FULL, 400),
            ('POST', '/devices/room1/load-preset', {'preset': 'tonight'}, FULL, 200),
            ('POST', '/devices/room1/load-preset', {'preset': 'nothing'}, FULL, 404),
            ('POST', '/devices/room1/load-preset', {'name': 'tonight'}, FULL, 400),
            ('GET', '/presets', None, FULL, 200),
            ('GET', '/presets/tonight', None, FULL, 200),
            ('GET', '/presets/nothing', None, FULL, 404),
            ('GET', '/presets/a%20b', None, FULL, 422),
            ('PUT', '/presets/broken', b'not a preset', FULL, 422),
            ('PUT', '/presets/copy', 'STORED', FULL, 201),
            ('DELETE', '/presets/copy', None, READ, 403),
            ('DELETE', '/presets/copy', None, FULL, 204),
            ('POST', '/presets', None, FULL, 405),
            ('POST', '/groups/mute', {'devices': ['room1'], 'on': False}, FULL, 200),
            ('POST', '/groups/mute', {'devices': ['room1', 'room9'], 'on': False}, FULL, 207),
            ('POST', '/groups/mute', {'on': False}, FULL, 400),
            ('POST', '/groups/mute', {'devices': ['nowhere'], 'on': False}, FULL, 404),
            ('POST', '/groups/load-preset', {'devices': ['room1'], 'preset': 'tonight'}, FULL, 200),
            ('GET', '/groups/mute', None, FULL, 405),
            ('POST', '/devices/room1/reset', None, FULL, 200),
            ('POST', '/devices/room9/reset', None, FULL, 409),
            ('GET', '/catalogue', None, FULL, 200),
            ('PUT', '/catalogue', {}, FULL, 405),
            ('GET', '/hub', None, FULL, 200),
            ('GET', '/openapi.json', None, FULL, 200),
            ('POST', '/openapi.json', None, FULL, 405),
            ('GET', '/events', None, FULL, 426),
        ]
        for method, path, body, token, status in cases:
            with self.subTest(f'{method} {path} {body!r}'):
                if body == 'STORED':
                    body = stored
                answer = request(self.port, method, path, body, token)
                self.assertEqual(answer.status, status, answer.body[:300])
                self.check(method, path, answer)
                if path == '/presets/tonight' and method == 'GET':
                    stored = answer.body
                # After a reset the processor reports all its settings: wait for it.
                if path.endswith('/reset') and status == 200:
                    deadline = time.monotonic() + WAIT
                    while request(self.port, 'GET', '/devices/room1').json()['line'] != 'online':
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.02)

    def test_c_what_the_connection_refuses(self):
        """Refusals before any route: their statuses and bodies are documented too."""
        host = f'Host: 127.0.0.1:{self.port}\r\nAuthorization: Bearer {FULL}\r\n'
        cases = [
            (b'PUT /api/v1/devices/room1/mute HTTP/1.1\r\n' + host.encode() +
             b'Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n', 411),
            (b'PUT /api/v1/devices/room1/mute HTTP/1.1\r\n' + host.encode() +
             b'Content-Length: 99999999\r\n\r\n', 413),
            (b'GET /api/v1/devices HTTP/1.1\r\n' + host.encode() + b'X-Long: ' + b'x' * 9000 + b'\r\n\r\n', 431),
            (b'GET /api/v1/devices HTTP/2.0\r\n' + host.encode() + b'\r\n', 505),
            (b'GET /api/v1/devices HTTP/1.1\r\n' + host.encode() + b' folded\r\n\r\n', 400),
        ]
        for data, status in cases:
            with self.subTest(status):
                answer = exchange(self.port, data)
                self.assertEqual(answer.status, status)
                self.check(data.split(b' ')[0].decode(), data.split(b' ')[1].decode()[len('/api/v1'):], answer)

    def test_d_head_wherever_get_is(self):
        for path in ('/devices', '/devices/room1', '/devices/room1/settings', '/devices/room1/mute',
                     '/devices/room1/settings/MusicVolume', '/presets', '/catalogue', '/hub', '/openapi.json'):
            with self.subTest(path):
                get = request(self.port, 'GET', path)
                head = request(self.port, 'HEAD', path)
                self.assertEqual((head.status, head.body), (get.status, b''))
                self.assertEqual(head.headers['content-type'], get.headers['content-type'])
                if path in ('/catalogue', '/openapi.json'):
                    self.assertEqual(head.headers['content-length'], str(len(get.body)))
        # The page's files as well, and 405 with Allow for a method they do not take.
        page = exchange(self.port, f'HEAD / HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nConnection: close\r\n\r\n'.encode())
        self.assertEqual((page.status, page.body), (200, b''))
        post = exchange(self.port, f'POST / HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nContent-Length: 0\r\n\r\n'.encode())
        self.assertEqual((post.status, post.headers.get('allow')), (405, 'GET, HEAD'))
        for method, path in (('DELETE', '/devices/room1/mute'), ('GET', '/devices/room1/reset'), ('PUT', '/hub')):
            answer = request(self.port, method, path)
            self.assertEqual(answer.status, 405)
            self.assertIn('allow', answer.headers)
            self.assertNotIn(method, answer.headers['allow'].split(', '))


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])
