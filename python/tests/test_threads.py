"""The GIL is released while the library waits: two threads with their own connections run at
once, and Ctrl-C ends a long wait with KeyboardInterrupt."""

import http.server
import json
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time
import urllib.request

import kivclient

FLOW = "Demo Plant/North Area/Pump P-101/Flow"


def test_two_threads_with_their_own_connections(where):
    results, errors = {}, []

    def work(name):
        try:
            with kivclient.connect(**where) as conn:
                flow = kivclient.find(conn, FLOW)
                results[name] = len(flow.request("=NOW()-2", "=NOW()"))
        except Exception as error:  # reported below
            errors.append(error)

    threads = [threading.Thread(target=work, args=(n,)) for n in ("a", "b")]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert not errors and results["a"] == results["b"] > 0


def test_the_gil_is_free_while_a_request_waits(served, demo):
    """A thread in a stalled request does not hold up the interpreter: the main thread counts
    on while it waits."""
    proxy, stalled = _stalling_proxy(served)
    _, password_file = demo
    try:
        done = threading.Event()

        def request():
            try:
                with kivclient.connect(server=proxy, database="demo", user="admin",
                                       password_file=str(password_file), timeout=3000) as conn:
                    try:
                        kivclient.find(conn, FLOW).request("=NOW()-1", "=NOW()")
                    except kivclient.Error:
                        pass  # the proxy never answers: the library's time-out ends it
            finally:
                done.set()

        thread = threading.Thread(target=request)
        thread.start()
        assert stalled.wait(20)
        # Python code runs here while the request still waits (a held GIL would stop this
        # thread until the request ended).
        total = sum(range(100000))
        assert total > 0 and not done.is_set()
        thread.join(timeout=30)
        assert done.is_set()
    finally:
        proxy_server.shutdown()


proxy_server = None


def _stalling_proxy(target):
    """An HTTP proxy on 127.0.0.1 that passes calls to target but holds every DataRequest
    without answering. Returns its address and an event set when a DataRequest is held."""
    global proxy_server
    stalled = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers["Content-Length"]))
            if json.loads(body).get("method") == "DataRequest":
                stalled.set()
                time.sleep(10)
                return
            forward = urllib.request.Request("http://" + target + self.path, data=body,
                                             headers={"Content-Type": "application/json"})
            with urllib.request.urlopen(forward, timeout=10) as answer:
                payload = answer.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)

        def log_message(self, *args):
            pass

    proxy_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    proxy_server.daemon_threads = True
    threading.Thread(target=proxy_server.serve_forever, daemon=True).start()
    return f"127.0.0.1:{proxy_server.server_address[1]}", stalled


def test_ctrl_c_ends_a_long_request(served, demo):
    """In a child process: a request the proxy holds, SIGINT after it starts waiting, and
    KeyboardInterrupt within a second."""
    proxy, stalled = _stalling_proxy(served)
    _, password_file = demo
    script = textwrap.dedent(f"""
        import sys, time, kivclient
        with kivclient.connect(server={proxy!r}, database="demo", user="admin",
                               password_file={str(password_file)!r}) as conn:
            flow = kivclient.find(conn, {FLOW!r})
            print("waiting", flush=True)
            try:
                flow.request("=NOW()-1", "=NOW()")
            except KeyboardInterrupt:
                print("interrupted at", time.monotonic(), flush=True)
                sys.exit(0)
        sys.exit(3)
    """)
    try:
        child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                                 text=True, env=dict(os.environ))
        assert child.stdout.readline().strip() == "waiting"
        assert stalled.wait(20)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        output, _ = child.communicate(timeout=20)
        assert child.returncode == 0, output
        assert "interrupted" in output
        # Both clocks are the system's monotonic clock. The proxy holds the call for 10 s and
        # the library would wait 30 s: well before either, the interrupt has ended the wait.
        assert float(output.split()[-1]) - sent < 5
    finally:
        proxy_server.shutdown()


def test_threads_share_the_in_process_portal(demo):
    """Connections to one data folder from several threads share the in-process portal: one
    closing does not take it from the others."""
    data, password_file = demo
    errors = []
    barrier = threading.Barrier(4)

    def work():
        try:
            for _ in range(5):
                barrier.wait(timeout=30)
                with kivclient.connect(data=str(data), user="admin",
                                       password_file=str(password_file)) as conn:
                    assert kivclient.find(conn, FLOW).Name == "Flow"
        except Exception as error:  # reported below
            errors.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    assert not errors


def test_one_data_folder_at_a_time(demo, tmp_path):
    data, password_file = demo
    other = tmp_path / "other"
    other.mkdir()
    with kivclient.connect(data=str(data), user="admin", password_file=str(password_file)):
        try:
            with kivclient.connect(data=str(other), database="demo", user="admin",
                                   password_file=str(password_file)):
                raise AssertionError("a second data folder was served")
        except ValueError as error:
            assert "already serves" in str(error)
