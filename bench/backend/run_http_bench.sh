#!/usr/bin/env bash
# GET /api/metrics and GET /api/organized/browse?recursive=true against a real
# vellumar_backend holding 10,000 documents, measured with wrk (latency percentiles).
#   bench/backend/run_http_bench.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-${VELLUMAR_BUILD_DIR:-$root/build}}"
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/setup" >&2; exit 1; }
data="$(mktemp -d)"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
token=bench-token
"$build/bin/vellumar_seed_documents" "$data" 10000
VELLUMAR_API_TOKEN=$token "$build/bin/vellumar_backend" --port "$port" --data-dir "$data" >"$data/out.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 50); do grep -q "Application startup complete" "$data/out.log" && break; sleep 0.1; done
url="http://127.0.0.1:$port"
for path in "/api/metrics" "/api/organized/browse?recursive=true"; do
  echo "== GET $path (10,000 documents; 2 threads, 4 connections, 15 s)"
  wrk -t2 -c4 -d15s --latency -H "X-Vellumar-Token: $token" "$url$path" | grep -E 'Latency|50%|90%|99%|Requests/sec|Non-2xx'
done
