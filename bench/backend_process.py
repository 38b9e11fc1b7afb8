"""Helpers for benches that run a real backend: a free loopback port, waiting for it to start,
asking it, ending it, and the document records of a browse or review-queue answer."""
import json, os, signal, socket, subprocess, time, urllib.request


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def records(node, out=None):
    """Every document record (an object with original_name and metadata) anywhere in `node`."""
    out = [] if out is None else out
    if isinstance(node, dict):
        if "original_name" in node and "metadata" in node:
            out.append(node)
        for v in node.values():
            records(v, out)
    elif isinstance(node, list):
        for v in node:
            records(v, out)
    return out


def end_process(proc, grace=20):
    """Ends `proc` (started with start_new_session=True) and its children: TERM, then KILL."""
    if proc.poll() is not None:
        return
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def wait_started(log_path, seconds=30):
    """True once the backend writing `log_path` says it is serving."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        with open(log_path) as f:
            if "Application startup complete" in f.read():
                return True
        time.sleep(0.1)
    return False


def api_get(port, token, path):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", headers={"X-Vellumar-Token": token})
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.load(r)
