"""Steady mixed load on a running Stayvant, for the soak test (standard library only).

Against 127.0.0.1:PORT for SECONDS at about RATE requests a second, from a bounded set of threads:
hooks of the three agents (unique session ids; a tenth are never stopped), MCP sessions (a hold,
then allow_sleep, DELETE, both or neither), terminal holds (POSTs, and now and then the real zsh
function), and clients that vanish mid-head or mid-body. An MCP "sentinel" session holds from
before the load until after it.

Prints "holding" once the sentinel holds and, at the end, one JSON line: counts, the slowest answer
to the sentinel's MCP calls (one a second) and the wall-clock time by which every hold it left
behind has expired ("quietAt").
"""

import argparse
import http.client
import json
import random
import socket
import struct
import subprocess
import sys
import threading
import time
import uuid

HOOKS = {
    'claude': ('UserPromptSubmit', 'PreToolUse', 'PostToolUse', 'Stop'),
    'cursor': ('beforeSubmitPrompt', 'preToolUse', 'postToolUse', 'stop'),
    'codex': ('UserPromptSubmit', 'PreToolUse', 'PostToolUse', 'Stop'),
}
MCP_HOLD_MINUTES = 1
WORKERS = 12


class Pace:
    """At most `rate` requests a second over all threads."""

    def __init__(self, rate):
        self.interval = 1.0 / rate
        self.next = time.monotonic()
        self.lock = threading.Lock()

    def wait(self):
        with self.lock:
            now = time.monotonic()
            self.next = max(self.next + self.interval, now - 1.0)
            delay = self.next - now
        if delay > 0:
            time.sleep(delay)


class Load:
    def __init__(self, options):
        self.port = options.port
        self.pace = Pace(options.rate)
        self.idle_timeout = options.idle_timeout
        self.function = options.zsh_function
        self.stop_at = time.monotonic() + options.seconds
        self.lock = threading.Lock()
        self.counts = {}
        self.failures = {}
        self.slowest_mcp = 0.0
        self.quiet_at = time.time()
        self.last_zsh = 0.0
        self.last_fault = 0.0

    def count(self, name, ok=True, detail=''):
        with self.lock:
            self.counts[name] = self.counts.get(name, 0) + 1
            if not ok:
                key = f'{name}: {detail}'
                self.failures[key] = self.failures.get(key, 0) + 1

    def expires(self, at):
        with self.lock:
            self.quiet_at = max(self.quiet_at, at)

    def request(self, method, path, body=None, headers=None, paced=True):
        if paced:
            self.pace.wait()
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=10)
        try:
            started = time.monotonic()
            connection.request(method, path, body=json.dumps(body) if body is not None else None,
                               headers=dict({'Content-Type': 'application/json'}, **(headers or {})))
            answer = connection.getresponse()
            data = answer.read()
            return answer.status, answer.getheader('Mcp-Session-Id'), data, time.monotonic() - started
        finally:
            connection.close()

    # -- hooks ------------------------------------------------------------------------------------

    def hook_session(self):
        source = random.choice(list(HOOKS))
        start, tool_start, tool_end, stop = HOOKS[source]
        session = str(uuid.uuid4())
        events = [start]
        for _ in range(random.randint(0, 2)):
            events += [tool_start, tool_end]
        never_stopped = random.random() < 0.1
        if not never_stopped:
            events.append(stop)
        for number, event in enumerate(events):
            payload = {'session_id': session, 'hook_event_name': event, 'cwd': '/tmp',
                       'tool_use_id': f'tool-{(number + 1) // 2}'}
            status, *_ = self.request('POST', f'/vantorel/v1/{source}/{event}', payload)
            self.count('hook', status == 204, status)
        if never_stopped:
            self.expires(time.time() + self.idle_timeout)

    # -- MCP --------------------------------------------------------------------------------------

    def mcp(self, session, method, params=None, number=1, paced=True):
        message = {'jsonrpc': '2.0', 'method': method, 'params': params or {}}
        if number is not None:
            message['id'] = number
        headers = {'Accept': 'application/json, text/event-stream'}
        if session:
            headers['Mcp-Session-Id'] = session
        status, session_header, data, took = self.request('POST', '/mcp', message, headers, paced)
        # The sentinel's unpaced calls measure the answer time; the workers' include their wait
        # for the interpreter among a dozen threads.
        if not paced:
            with self.lock:
                self.slowest_mcp = max(self.slowest_mcp, took)
        return status, session_header, (json.loads(data) if data else None)

    def open_mcp(self, name, paced=True):
        status, session, _ = self.mcp(None, 'initialize', {
            'protocolVersion': '2025-06-18', 'capabilities': {},
            'clientInfo': {'name': name, 'version': '1'}}, paced=paced)
        if status != 200 or not session:
            raise RuntimeError(f'initialize answered {status}')
        self.mcp(session, 'notifications/initialized', number=None, paced=paced)
        return session

    def call(self, session, tool, arguments=None, paced=True):
        status, _, answer = self.mcp(session, 'tools/call', {'name': tool, 'arguments': arguments or {}},
                                     number=2, paced=paced)
        ok = status == 200 and answer and not answer.get('result', {}).get('isError', True)
        self.count(f'mcp {tool}', bool(ok), status)
        return answer

    def mcp_session(self):
        try:
            session = self.open_mcp('soak')
        except (RuntimeError, OSError) as problem:
            self.count('mcp initialize', False, problem)
            return
        self.count('mcp initialize')
        held_at = time.time()
        self.call(session, 'keep_mac_awake', {'minutes': MCP_HOLD_MINUTES, 'reason': 'soak'})
        self.call(session, 'get_status')
        allow, delete = random.random() < 0.5, random.random() < 0.5
        if allow:
            self.call(session, 'allow_sleep')
        if delete:
            status, *_ = self.request('DELETE', '/mcp', headers={'Mcp-Session-Id': session})
            self.count('mcp delete', status == 204, status)
        if not allow and not delete:
            self.expires(held_at + MCP_HOLD_MINUTES * 60 + 1)

    # -- terminal ---------------------------------------------------------------------------------

    def terminal_hold(self):
        now = time.monotonic()
        with self.lock:
            real = self.function and now - self.last_zsh > 5
            if real:
                self.last_zsh = now
        if real:
            self.pace.wait()
            script = self.function + '\nstayvant sleep 0.3\n'
            result = subprocess.run(['zsh', '-f', '-c', script], capture_output=True, timeout=30)
            self.count('zsh function', result.returncode == 0, result.stderr[-200:])
            return
        body = {'id': f'soak-{uuid.uuid4().hex}', 'name': random.choice(['cargo', 'make', 'npm', 'pytest'])}
        for action in ('hold', 'release'):
            status, *_ = self.request('POST', f'/vantorel/v1/shell/{action}', body)
            self.count(f'terminal {action}', status in (200, 204), status)

    # -- clients that vanish ----------------------------------------------------------------------

    def vanishing_client(self):
        self.pace.wait()
        head = b'POST /vantorel/v1/claude/Stop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n'
        if random.random() < 0.5:
            sent, what = head[:random.randint(5, len(head) - 1)], 'mid-head'
        else:
            sent, what = head + b'Content-Length: 400\r\n\r\n{"session_id": "vanish', 'mid-body'
        with socket.create_connection(('127.0.0.1', self.port), timeout=10) as client:
            client.sendall(sent)
            time.sleep(0.05)
            # A reset rather than an orderly close: what the server sees when the process dies.
            client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        self.count(f'vanished {what}')

    # -- the run ----------------------------------------------------------------------------------

    def worker(self):
        while time.monotonic() < self.stop_at:
            now = time.monotonic()
            with self.lock:
                fault = now - self.last_fault > 2
                if fault:
                    self.last_fault = now
            try:
                if fault:
                    self.vanishing_client()
                    continue
                pick = random.random()
                if pick < 0.6:
                    self.hook_session()
                elif pick < 0.75:
                    self.mcp_session()
                else:
                    self.terminal_hold()
            except (OSError, http.client.HTTPException, subprocess.TimeoutExpired, ValueError) as problem:
                self.count('connection', False, type(problem).__name__)

    def run(self):
        sentinel = self.open_mcp('sentinel', paced=False)
        self.call(sentinel, 'keep_mac_awake', {'minutes': 600, 'reason': 'sentinel'}, paced=False)
        print('holding', flush=True)
        threads = [threading.Thread(target=self.worker, daemon=True) for _ in range(WORKERS)]
        for thread in threads:
            thread.start()
        # The sentinel asks for the status once a second: the measure of how quickly MCP answers.
        while time.monotonic() < self.stop_at:
            time.sleep(1)
            answer = self.call(sentinel, 'get_status', paced=False)
            holds = (answer or {}).get('result', {}).get('structuredContent', {}).get('mcpHolds', [])
            if not any(hold.get('yours') for hold in holds):
                self.count('sentinel holds', False, 'its hold is gone')
        for thread in threads:
            thread.join()
        self.call(sentinel, 'allow_sleep', paced=False)
        status, *_ = self.request('DELETE', '/mcp', headers={'Mcp-Session-Id': sentinel}, paced=False)
        self.count('mcp delete', status == 204, status)
        print(json.dumps({'counts': self.counts, 'failures': self.failures, 'slowestMcpSeconds': self.slowest_mcp,
                          'quietAt': self.quiet_at}), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--port', type=int, required=True)
    parser.add_argument('--seconds', type=float, default=30)
    parser.add_argument('--rate', type=float, default=200)
    parser.add_argument('--idle-timeout', type=float, default=60, help="the app's idle timeout in seconds")
    parser.add_argument('--zsh-function', type=argparse.FileType('r', encoding='utf-8'),
                        help='a file holding the shell function, run now and then by the real zsh')
    parser.add_argument('--status', action='store_true',
                        help='only print the structured answer of get_status from a session of its own')
    options = parser.parse_args()
    if options.status:
        load = Load(options)
        session = load.open_mcp('status', paced=False)
        answer = load.call(session, 'get_status', paced=False)
        load.request('DELETE', '/mcp', headers={'Mcp-Session-Id': session}, paced=False)
        print(json.dumps(answer['result']['structuredContent']))
        return 0
    options.zsh_function = options.zsh_function.read() if options.zsh_function else None
    Load(options).run()
    return 0


if __name__ == '__main__':
    sys.exit(main())
