#!/usr/bin/env python3
"""Approve, reject and delete latency of a real vellumar_backend while the model is slow: one
document is re-processed and new files are filed from the inbox, with the fake Ollama
answering every generate/chat call after 20 s and every embedding call after 12 s.

    bench/backend/lock_latency.py [BUILD_DIR] [--model-ms N] [--embed-ms N] [--seconds N]

Files 91 PDFs first (without a model, so they wait in manual review), restarts the backend
against the slow fake model, and measures while the re-process and the filing run. Starts
every process itself, on loopback, and ends them all before it exits. Prints name=value
figures on its last lines."""
import argparse, json, os, shutil, signal, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from backend_process import free_port
import http.client

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ap = argparse.ArgumentParser()
ap.add_argument("build", nargs="?", default=os.environ.get("VELLUMAR_BUILD_DIR", os.path.join(root, "build")))
ap.add_argument("--model-ms", type=int, default=20000)
ap.add_argument("--embed-ms", type=int, default=12000)
ap.add_argument("--seconds", type=float, default=15.0)
ap.add_argument("--documents", type=int, default=91)
args = ap.parse_args()


def pdf_bytes(text):
    """A one-page PDF with this text (Helvetica), with a correct cross-reference table."""
    esc = text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    content = f"BT /F1 12 Tf 72 720 Td ({esc}) Tj ET".encode()
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> >> >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n" % (len(objs) + 1, xref) + b"%%EOF\n"
    return out


def request(port, method, path, body=None, timeout=120):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    headers = {"Host": f"127.0.0.1:{port}"}
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    t0 = time.perf_counter()
    c.request(method, path, body=data, headers=headers)
    r = c.getresponse()
    payload = r.read()
    elapsed = (time.perf_counter() - t0) * 1000
    c.close()
    return r.status, payload, elapsed


def wait_started(log_path, proc):
    for _ in range(300):
        if proc.poll() is not None:
            raise RuntimeError("the backend exited: " + open(log_path).read()[-2000:])
        if "Application startup complete" in open(log_path).read():
            return
        time.sleep(0.1)
    raise RuntimeError("the backend did not start")


def stop(proc):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


data = tempfile.mkdtemp(prefix="vellumar-lock-bench-")
inbox = os.path.join(data, "Incoming")
os.makedirs(inbox)
backend_bin = os.path.join(args.build, "bin", "vellumar_backend")
fake_bin = os.path.join(args.build, "bin", "fake_ollama")
procs = []
logs = []


def start_backend(port, ollama_url, name):
    log_path = os.path.join(data, name)
    log = open(log_path, "w")
    logs.append(log)
    p = subprocess.Popen([backend_bin, "--port", str(port), "--data-dir", data, "--ollama-url", ollama_url,
                          "--poll-ms", "100", "--stable-ms", "200"], stdout=log, stderr=subprocess.STDOUT)
    procs.append(p)
    wait_started(log_path, p)
    return p


try:
    # 1. Documents waiting in manual review, filed without a model.
    port = free_port()
    first = start_backend(port, "http://127.0.0.1:9", "setup.log")
    for i in range(args.documents):
        with open(os.path.join(inbox, f"scan_{i:02d}.pdf"), "wb") as f:
            f.write(pdf_bytes(f"Scan number {i} of the boiler room notes"))
    deadline = time.time() + 120
    queue = []
    while time.time() < deadline:
        st, body, _ = request(port, "GET", "/api/triage/queue")
        queue = json.loads(body)["queue"] if st == 200 else []
        if len(queue) >= args.documents and not os.listdir(inbox):
            break
        time.sleep(0.3)
    stop(first)
    if len(queue) < 10:
        raise RuntimeError(f"only {len(queue)} documents reached manual review")

    # 2. The same data against a fake model that needs model-ms per answer.
    ollama_port = free_port()
    env = dict(os.environ, OLLAMA_HOST=f"127.0.0.1:{ollama_port}",
               FAKE_OLLAMA_MODELS="llama3.1:latest,nomic-embed-text:latest",
               FAKE_OLLAMA_DELAYS=f"/api/generate={args.model_ms},/api/chat={args.model_ms},/api/embed={args.embed_ms}")
    flog = open(os.path.join(data, "fake.log"), "w")
    logs.append(flog)
    fake = subprocess.Popen([fake_bin, "serve"], env=env, stdout=flog, stderr=subprocess.STDOUT)
    procs.append(fake)
    time.sleep(0.5)
    port = free_port()
    start_backend(port, f"http://127.0.0.1:{ollama_port}", "run.log")
    st, body, _ = request(port, "GET", "/api/triage/queue")
    queue = json.loads(body)["queue"]
    busy = queue[0]
    third = (len(queue) - 1) // 3
    approve = queue[1:1 + third]
    reject = queue[1 + third:1 + 2 * third]
    delete = queue[1 + 2 * third:1 + 3 * third]

    reprocess_result = {}

    def reprocess():
        t0 = time.perf_counter()
        st, _, _ = request(port, "POST", f"/api/documents/{busy['id']}/reprocess", body={}, timeout=600)
        reprocess_result["status"] = st
        reprocess_result["ms"] = (time.perf_counter() - t0) * 1000

    t = threading.Thread(target=reprocess)
    t.start()
    for i in range(3):
        with open(os.path.join(inbox, f"new_{i}.pdf"), "wb") as f:
            f.write(pdf_bytes(f"New lease number {i} for the garden flat"))
    time.sleep(1.5)  # the re-process and the first new file are with the model now

    lat = {"approve": [], "reject": [], "delete": []}
    errors = 0
    end = time.time() + args.seconds
    i = 0
    while time.time() < end and i < len(approve):
        a, r, d = approve[i], reject[i], delete[i]
        meta = dict(a.get("metadata") or {})
        meta["document_type"] = "Notes"
        meta["confidence_score"] = 100
        for name, (method, path, body) in (
                ("approve", ("POST", "/api/triage/approve", {"filename": a["filename"], "metadata": meta})),
                ("reject", ("DELETE", f"/api/triage/reject/{r['filename']}", None)),
                ("delete", ("DELETE", f"/api/documents/{d['id']}?delete_file=true", None))):
            st, payload, ms = request(port, method, path, body)
            if st != 200:
                errors += 1
                print(f"{name} answered {st}: {payload[:200]!r}", file=sys.stderr)
            lat[name].append(ms)
        i += 1
        time.sleep(max(0.0, args.seconds / len(approve) - 0.05))
    under_load = t.is_alive()
    st, body, _ = request(port, "GET", "/api/watcher/status")
    filing = json.loads(body).get("status") if st == 200 else "?"

    def pct(v, p):
        v = sorted(v)
        return v[min(len(v) - 1, int(len(v) * p))] if v else float("nan")

    everything = lat["approve"] + lat["reject"] + lat["delete"]
    print(f"== approve / reject / delete with a {args.model_ms} ms model ({args.embed_ms} ms embeddings) "
          f"while one document is re-processed and 3 new files are filed; {len(everything)} requests")
    for name, v in lat.items():
        print(f"{name}_p50_ms={pct(v, 0.5):.2f}")
        print(f"{name}_p99_ms={pct(v, 0.99):.2f}")
    print(f"all_p99_ms={pct(everything, 0.99):.2f}")
    print(f"all_max_ms={max(everything) if everything else float('nan'):.2f}")
    print(f"errors={errors}")
    print(f"reprocess_still_running_at_end={str(under_load).lower()}")
    print(f"watcher_status_at_end={filing}")
    t.join(timeout=args.model_ms / 1000 * 3 + 30)
    print(f"reprocess_status={reprocess_result.get('status')}")
    print(f"reprocess_ms={reprocess_result.get('ms', float('nan')):.0f}")
finally:
    for p in reversed(procs):
        stop(p)
    for l in logs:
        l.close()
    shutil.rmtree(data, ignore_errors=True)
