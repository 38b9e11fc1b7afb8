#!/usr/bin/env python3
"""Scans dropped at once into a real backend's inbox against the tesseract program run by hand.

Takes the first COUNT PDFs of FOLDER (those with a NAME.txt beside them), then:
  - the program: `tesseract IMAGE stdout` on each file's embedded picture, one after another
    (the pictures are written by vellumar_ocr_bench --save-images beforehand, not timed);
  - the product: starts vellumar_backend on a free loopback port with a fresh data folder and a
    model address where nothing listens, moves all COUNT files into its inbox at once and waits
    until every one is filed (archive or review queue).
Prints files=, pages=, tesseract_seconds=, filing_seconds=, not_filed= and no_readable_text= (the
files the filing log reports as holding no readable text). Ends every process it starts."""
import argparse, os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from backend_process import api_get, end_process, free_port, records, wait_started

ap = argparse.ArgumentParser()
ap.add_argument("folder")
ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
ap.add_argument("--count", type=int, default=20)
ap.add_argument("--timeout", type=float, default=1800, help="seconds to wait for the filing")
ap.add_argument("--no-program", action="store_true", help="file only; do not time the tesseract program")
args = ap.parse_args()

names = sorted(n for n in os.listdir(args.folder)
               if n.endswith(".pdf") and os.path.exists(os.path.join(args.folder, n[:-4] + ".txt")))[: args.count]
if not names:
    sys.exit(f"no NAME.pdf with a NAME.txt beside it in {args.folder}")

work = tempfile.mkdtemp(prefix="vellumar-filing-bench-")
procs = []


def run(argv, **kw):
    p = subprocess.Popen(argv, start_new_session=True, **kw)
    procs.append(p)
    return p


try:
    # The pictures a person would hand to the program.
    subset = os.path.join(work, "subset")
    os.makedirs(subset)
    for n in names:
        for ext in (".pdf", ".txt"):
            shutil.copyfile(os.path.join(args.folder, n[:-4] + ext), os.path.join(subset, n[:-4] + ext))
    p = run([os.path.join(args.build, "bin", "vellumar_ocr_bench"), subset, "--save-images", os.path.join(work, "images")],
            stdout=subprocess.PIPE, text=True)
    images = p.communicate()[0].split()
    if p.returncode != 0 or not images:
        sys.exit("could not save the pictures")

    tesseract_seconds = None
    if not args.no_program:
        start = time.time()
        for image in images:
            p = run(["tesseract", image, "stdout"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            p.wait()
        tesseract_seconds = time.time() - start

    data = os.path.join(work, "data")
    os.makedirs(data)
    port, token = free_port(), "bench-token"
    env = dict(os.environ, VELLUMAR_API_TOKEN=token, VELLUMAR_OLLAMA_URL=f"http://127.0.0.1:{free_port()}")
    log_path = os.path.join(work, "backend.log")
    with open(log_path, "w") as log:
        backend = run([os.path.join(args.build, "bin", "vellumar_backend"), "--port", str(port), "--data-dir", data],
                      stdout=log, stderr=subprocess.STDOUT, env=env)

    def get(path):
        return api_get(port, token, path)

    if not wait_started(log_path):
        sys.exit("backend did not start")
    inbox = os.path.join(data, "Incoming")
    os.makedirs(inbox, exist_ok=True)
    # Staged beside the inbox, then moved in: all files appear at once, as a drop does.
    staged = os.path.join(data, "staged")
    os.makedirs(staged)
    for n in names:
        shutil.copyfile(os.path.join(args.folder, n), os.path.join(staged, n))
    start = time.time()
    for n in names:
        os.rename(os.path.join(staged, n), os.path.join(inbox, n))
    filed = {}
    while time.time() - start < args.timeout:
        try:
            filed = {r["original_name"] for r in records(get("/api/organized/browse?recursive=true"), [])}
            filed |= {r["original_name"] for r in records(get("/api/triage/queue"), [])}
        except OSError as e:
            with open(log_path) as f:
                tail = f.readlines()[-15:]
            sys.exit(f"backend stopped answering ({e}; exit status {backend.poll()}); its log ends:\n" + "".join(tail))
        if all(n in filed for n in names):
            break
        time.sleep(0.2)
    filing_seconds = time.time() - start
    missing = [n for n in names if n not in filed]
    # Files the filing log reports as holding no readable text.
    unreadable = sorted({n for line in open(log_path) if "No readable text in" in line for n in names if n in line})
finally:
    for p in reversed(procs):
        end_process(p)
    shutil.rmtree(work, ignore_errors=True)

print(f"files={len(names)} pages={len(images)}")
if tesseract_seconds is not None:
    print(f"tesseract_seconds={tesseract_seconds:.1f}")
print(f"filing_seconds={filing_seconds:.1f}")
print(f"not_filed={len(missing)}")
print(f"no_readable_text={len(unreadable)}" + (" (" + " ".join(unreadable) + ")" if unreadable else ""))
