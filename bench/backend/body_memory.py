#!/usr/bin/env python3
"""Peak resident memory of a real vellumar_backend under the oversized-request attacks: a
60 MB JSON array sent to /api/chat, a 500 MB string sent to /api/feedback, and four
simultaneous views of a 300 MB document waiting in review (GET /api/triage/pdf/{name}).

    bench/backend/body_memory.py [BUILD_DIR] [--pdf-mb N]

Starts the backend on a free port with a fresh data folder (no model: the big document
waits in review), reads VmHWM / VmRSS from /proc after each attack, and ends the backend
before it exits. Prints name=value figures on its last lines."""
import argparse, json, os, shutil, signal, socket, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from backend_process import free_port

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ap = argparse.ArgumentParser()
ap.add_argument("build", nargs="?", default=os.environ.get("VELLUMAR_BUILD_DIR", os.path.join(root, "build")))
ap.add_argument("--pdf-mb", type=int, default=300)
args = ap.parse_args()


def memory_mb(pid):
    figures = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("VmHWM:", "VmRSS:")):
                figures[line.split(":")[0]] = int(line.split()[1]) / 1024
    return figures


def big_pdf(path, megabytes):
    """A valid one-page PDF carrying an unused binary stream of the given size."""
    text = b"BT /F1 12 Tf 72 720 Td (A very large scanned binder) Tj ET"
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> >> >>",
            b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    size = megabytes * 1024 * 1024
    offsets = []
    with open(path, "wb") as f:
        f.write(b"%PDF-1.4\n")
        for i, o in enumerate(objs, 1):
            offsets.append(f.tell())
            f.write(b"%d 0 obj\n" % i + o + b"\nendobj\n")
        offsets.append(f.tell())
        f.write(b"6 0 obj\n<< /Length %d >>\nstream\n" % size)
        block = os.urandom(1024 * 1024)
        for _ in range(megabytes):
            f.write(block)
        f.write(b"\nendstream\nendobj\n")
        xref = f.tell()
        f.write(b"xref\n0 7\n0000000000 65535 f \n")
        for off in offsets:
            f.write(b"%010d 00000 n \n" % off)
        f.write(b"trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)


def send_body(port, path, head_extra, total, chunk):
    """Sends a head announcing `total` bytes, then the body as the server takes it."""
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall((f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
               f"Content-Length: {total}\r\n{head_extra}\r\n").encode())
    sent = 0
    status = None
    try:
        while sent < total:
            piece = chunk(sent, min(1 << 20, total - sent))
            s.sendall(piece)
            sent += len(piece)
    except OSError:
        pass  # answered and closed before the whole body: what a limit does
    try:
        s.settimeout(30)
        reply = s.recv(4096)
        status = reply.split(b"\r\n", 1)[0].decode(errors="replace")
    except OSError:
        pass
    s.close()
    return status, sent


data = tempfile.mkdtemp(prefix="vellumar-memory-bench-")
port = free_port()
log = open(os.path.join(data, "out.log"), "w")
proc = subprocess.Popen([os.path.join(args.build, "bin", "vellumar_backend"), "--port", str(port), "--data-dir", data,
                         "--ollama-url", "http://127.0.0.1:9", "--poll-ms", "100", "--stable-ms", "300"],
                        stdout=log, stderr=subprocess.STDOUT)
try:
    for _ in range(100):
        if "Application startup complete" in open(os.path.join(data, "out.log")).read():
            break
        time.sleep(0.1)
    print("start:", memory_mb(proc.pid), file=sys.stderr)

    # 1. A 60 MB JSON array to /api/chat.
    arr_total = 60 * 1024 * 1024

    def array_chunk(sent, n):
        if sent == 0:
            return (b"[" + b"1," * ((n - 1) // 2))[:n]
        return b"1," * (n // 2)

    chat_status, chat_sent = send_body(port, "/api/chat", "", arr_total, array_chunk)
    time.sleep(0.5)
    after_chat = memory_mb(proc.pid)

    # 2. A 500 MB string to /api/feedback.
    fb_total = 500 * 1024 * 1024
    fb_status, fb_sent = send_body(port, "/api/feedback", "", fb_total,
                                   lambda sent, n: (b'{"text":"' + b"a" * n)[:n] if sent == 0 else b"a" * n)
    time.sleep(0.5)
    after_feedback = memory_mb(proc.pid)

    # 3. Four views at once of a large document waiting in review.
    big_pdf(os.path.join(data, "big.part"), args.pdf_mb)
    os.makedirs(os.path.join(data, "Incoming"), exist_ok=True)
    os.rename(os.path.join(data, "big.part"), os.path.join(data, "Incoming", "binder.pdf"))
    deadline = time.time() + 300
    while time.time() < deadline and os.path.exists(os.path.join(data, "Incoming", "binder.pdf")):
        time.sleep(0.5)
    time.sleep(1.0)
    before_views = memory_mb(proc.pid)
    results = []

    def view():
        s = socket.create_connection(("127.0.0.1", port), timeout=60)
        s.sendall(f"GET /api/triage/pdf/binder.pdf HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
        got = 0
        first = b""
        while True:
            b = s.recv(1 << 20)
            if not b:
                break
            if not first:
                first = b[:40]
            got += len(b)
            time.sleep(0.002)  # a reader slower than the disk
        s.close()
        results.append((first.split(b"\r\n", 1)[0].decode(errors="replace"), got))

    threads = [threading.Thread(target=view) for _ in range(4)]
    peak_during = 0.0
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        peak_during = max(peak_during, memory_mb(proc.pid).get("VmRSS", 0))
        time.sleep(0.05)
    after_views = memory_mb(proc.pid)

    print(f"== peak resident memory of the backend (MB): 60 MB array to /api/chat, 500 MB string to "
          f"/api/feedback, 4 views of a {args.pdf_mb} MB document")
    print(f"chat_answer={chat_status!r} chat_bytes_sent={chat_sent}")
    print(f"feedback_answer={fb_status!r} feedback_bytes_sent={fb_sent}")
    print(f"views={results}")
    print(f"rss_after_chat_mb={after_chat['VmRSS']:.0f}")
    print(f"rss_after_feedback_mb={after_feedback['VmRSS']:.0f}")
    print(f"rss_before_views_mb={before_views['VmRSS']:.0f}")
    print(f"rss_peak_during_views_mb={peak_during:.0f}")
    print(f"rss_after_views_mb={after_views['VmRSS']:.0f}")
    print(f"peak_rss_mb={after_views['VmHWM']:.0f}")
finally:
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    log.close()
    shutil.rmtree(data, ignore_errors=True)
