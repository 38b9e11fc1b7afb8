#!/usr/bin/env python3
"""GET /api/health latency of a real vellumar_backend while 200 idle connections and 50
event-stream clients are open, and 700 connections send their request head one byte per
second, without any token (connections the service cuts are opened again at once, as a
hostile local program would).

    bench/backend/health_under_load.py [BUILD_DIR] [--idle N] [--streams N] [--slow N] [--probes N]

Starts the backend on a free port with a fresh data folder and ends it (and every socket)
before it exits. Prints name=value figures on its last lines."""
import argparse, os, resource, select, shutil, signal, socket, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from backend_process import free_port

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ap = argparse.ArgumentParser()
ap.add_argument("build", nargs="?", default=os.environ.get("VELLUMAR_BUILD_DIR", os.path.join(root, "build")))
ap.add_argument("--idle", type=int, default=200)
ap.add_argument("--streams", type=int, default=50)
ap.add_argument("--slow", type=int, default=700)
ap.add_argument("--probes", type=int, default=300)
args = ap.parse_args()
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    s.setblocking(False)
    return s

def get(path, port):
    return f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()

data = tempfile.mkdtemp(prefix="vellumar-health-bench-")
port = free_port()
log = open(os.path.join(data, "out.log"), "w")
proc = subprocess.Popen([os.path.join(args.build, "bin", "vellumar_backend"), "--port", str(port), "--data-dir", data],
                        stdout=log, stderr=subprocess.STDOUT)
sockets = []
try:
    for _ in range(100):
        if "Application startup complete" in open(os.path.join(data, "out.log")).read():
            break
        time.sleep(0.1)
    idle = [connect(port) for _ in range(args.idle)]
    streams = []
    streams_unanswered = 0
    for _ in range(args.streams):
        s = socket.create_connection(("127.0.0.1", port), timeout=2)
        s.sendall(get("/api/events", port))
        try:
            first = s.recv(4096)
            if b" 200 " not in first.split(b"\r\n", 1)[0]:
                print("event stream refused:", first[:80], file=sys.stderr)
        except socket.timeout:
            streams_unanswered += 1
        s.setblocking(False)
        streams.append(s)
    # Slow senders: a request head one byte per second, never finished.
    slow_head = b"GET /api/documents HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + b"a" * 4096
    slow = []
    for _ in range(args.slow):
        slow.append([connect(port), 0, 0.0])  # socket, bytes sent, last send
    slow_reopened = 0

    def feed_slow():
        global slow_reopened
        now = time.perf_counter()
        for entry in slow:
            s, sent, last = entry
            if now - last < 1.0:
                continue
            try:
                gone = False
                try:
                    gone = s.recv(1) == b""
                except BlockingIOError:
                    pass
                if gone:
                    raise ConnectionResetError()
                s.send(slow_head[sent % len(slow_head):sent % len(slow_head) + 1])
                entry[1] = sent + 1
                entry[2] = now
            except OSError:
                s.close()
                entry[0] = connect(port)
                entry[1] = 0
                entry[2] = 0.0
                slow_reopened += 1

    feed_slow()
    time.sleep(1.0)
    feed_slow()
    sockets = idle + streams + [e[0] for e in slow]
    reopened = 0
    latencies = []
    failures = 0
    for _ in range(args.probes):
        feed_slow()
        # Idle connections the service has cut come straight back.
        readable, _, _ = select.select(idle, [], [], 0)
        for s in readable:
            try:
                gone = s.recv(1) == b""
            except (ConnectionResetError, BlockingIOError):
                gone = True
            if gone:
                s.close()
                i = idle.index(s)
                idle[i] = connect(port)
                reopened += 1
        t0 = time.perf_counter()
        try:
            c = socket.create_connection(("127.0.0.1", port), timeout=2)
            c.sendall(get("/api/health", port))
            reply = b""
            while b"auth_required" not in reply:
                chunk = c.recv(4096)
                if not chunk:
                    break
                reply += chunk
            c.close()
            ok = b" 200 " in reply.split(b"\r\n", 1)[0]
        except OSError:
            ok = False
        elapsed = (time.perf_counter() - t0) * 1000
        if ok:
            latencies.append(elapsed)
        else:
            failures += 1
            if failures >= 5:
                break
        time.sleep(0.01)
    sockets = idle + streams + [e[0] for e in slow]
    latencies.sort()
    def pct(p):
        return latencies[min(len(latencies) - 1, int(len(latencies) * p))] if latencies else float("nan")
    print(f"== GET /api/health with {args.idle} idle connections, {args.streams} event streams and "
          f"{args.slow} slow-header senders open, {args.probes} probes on fresh connections")
    print(f"health_p50_ms={pct(0.50):.2f}")
    print(f"health_p99_ms={pct(0.99):.2f}")
    print(f"health_max_ms={(latencies[-1] if latencies else float('nan')):.2f}")
    print(f"health_failed={failures}")
    print(f"event_streams_unanswered={streams_unanswered}")
    print(f"idle_connections_reopened={reopened}")
    print(f"slow_senders_reopened={slow_reopened}")
finally:
    for s in sockets:
        try:
            s.close()
        except OSError:
            pass
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    log.close()
    shutil.rmtree(data, ignore_errors=True)
