#!/usr/bin/env python3
"""Field accuracy of the rules on real documents, through a real backend without a model.

Starts vellumar_backend on a free port with a fresh data folder and a model address where
nothing listens, saves every PDF of FOLDER that has a NAME.json into its inbox, waits until
each is filed (archive or review), and compares the filed fields with the truth. Prints a
line per document, then name=value figures. Ends the backend before it exits."""
import argparse, os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import truth as T
from backend_process import api_get, end_process, free_port, records, wait_started

ap = argparse.ArgumentParser()
ap.add_argument("folder")
ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
ap.add_argument("--timeout", type=float, default=1800, help="seconds to wait for the whole folder")
args = ap.parse_args()

docs = T.load(args.folder)
if not docs:
    sys.exit(f"no PDF with a NAME.json beside it in {args.folder}")

data = tempfile.mkdtemp(prefix="vellumar-accuracy-")
port, token = free_port(), "bench-token"
env = dict(os.environ, VELLUMAR_API_TOKEN=token, VELLUMAR_OLLAMA_URL=f"http://127.0.0.1:{free_port()}")
log = open(os.path.join(data, "backend.log"), "w")
proc = subprocess.Popen([os.path.join(args.build, "bin", "vellumar_backend"), "--port", str(port), "--data-dir", data],
                        stdout=log, stderr=subprocess.STDOUT, env=env, start_new_session=True)

def get(path):
    return api_get(port, token, path)

try:
    if not wait_started(os.path.join(data, "backend.log")):
        sys.exit("backend did not start")
    inbox = os.path.join(data, "Incoming")
    os.makedirs(inbox, exist_ok=True)
    start = time.time()
    for name, _ in docs:
        shutil.copyfile(os.path.join(args.folder, name), os.path.join(inbox, name + ".part"))
        os.rename(os.path.join(inbox, name + ".part"), os.path.join(inbox, name))
    filed = {}
    while time.time() - start < args.timeout:
        filed = {r["original_name"]: r for r in records(get("/api/organized/browse?recursive=true"), [])}
        for r in records(get("/api/triage/queue"), []):
            filed.setdefault(r["original_name"], r)
        if all(name in filed for name, _ in docs):
            break
        time.sleep(1)
    elapsed = time.time() - start
finally:
    end_process(proc)
    shutil.rmtree(data, ignore_errors=True)

def field(meta, *keys):
    for k in keys:
        if meta.get(k) not in (None, ""):
            return str(meta[k])
    return ""

rows, counts = [], {"type": 0, "vendor": 0, "date": 0, "total": 0, "auto": 0, "auto_wrong": 0, "missing": 0}
print(f"{'document':44} {'type':5} {'sender':6} {'date':5} {'total':5} {'conf':>4}  filed")
for name, truth in docs:
    r = filed.get(name)
    if r is None:
        counts["missing"] += 1
        print(f"{name[:44]:44} not filed")
        continue
    m = r.get("metadata") or {}
    ok = {
        "type": T.type_ok(field(m, "document_type"), truth.get("document_type")),
        "vendor": T.vendor_ok(field(m, "tenant_or_vendor", "vendor_name"), truth.get("vendor")),
        "date": T.date_ok(field(m, "date"), truth.get("date")),
        "total": T.total_ok(field(m, "total_amount"), truth.get("total")),
    }
    auto = r.get("status") == "completed"
    for k, v in ok.items():
        counts[k] += v
    counts["auto"] += auto
    counts["auto_wrong"] += auto and not all(ok.values())
    mark = lambda b: "ok" if b else "--"
    print(f"{name[:44]:44} {mark(ok['type']):5} {mark(ok['vendor']):6} {mark(ok['date']):5} {mark(ok['total']):5} "
          f"{m.get('confidence_score', ''):>4}  {'auto' if auto else 'review'}"
          + "".join(f"  [{k}: {field(m, *(('tenant_or_vendor', 'vendor_name') if k == 'vendor' else (('document_type',) if k == 'type' else (('total_amount',) if k == 'total' else ('date',)))))!r} vs {truth.get(k if k != 'type' else 'document_type')!r}]"
                    for k, v in ok.items() if not v))
n = len(docs)
pct = lambda k: f"{100.0 * counts[k] / n:.1f}"
print(f"documents={n}")
print(f"type_correct_pct={pct('type')}")
print(f"vendor_correct_pct={pct('vendor')}")
print(f"date_correct_pct={pct('date')}")
print(f"total_correct_pct={pct('total')}")
print(f"auto_filed_pct={pct('auto')}")
print(f"auto_filed_wrong={counts['auto_wrong']}")
print(f"not_filed={counts['missing']}")
print(f"seconds={elapsed:.1f}")
