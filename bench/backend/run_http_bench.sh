#!/usr/bin/env bash
# GET /api/metrics and GET /api/organized/browse?recursive=true (plain and gzip) against a
# real vellumar_backend holding N documents (default 10,000), measured with wrk (2 threads,
# 4 connections, latency percentiles). Ends with name=value lines.
#   bench/backend/run_http_bench.sh [BUILD_DIR] [N]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-${VELLUMAR_BUILD_DIR:-$root/build}}"
n="${2:-10000}"
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/setup" >&2; exit 1; }
data="$(mktemp -d)"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
token=bench-token
"$build/bin/vellumar_seed_documents" "$data" "$n"
VELLUMAR_API_TOKEN=$token "$build/bin/vellumar_backend" --port "$port" --data-dir "$data" >"$data/out.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 100); do grep -q "Application startup complete" "$data/out.log" && break; sleep 0.1; done
url="http://127.0.0.1:$port"
figures=()
ms() { # a wrk percentile line in milliseconds
  awk -v p="$1" '$1==p { v=$2; f=1; if (v ~ /us$/) f=0.001; else if (v ~ /ms$/) f=1; else if (v ~ /s$/) f=1000;
    sub(/[a-z]+$/, "", v); printf "%.2f\n", v*f }'
}
run() { # name path [header]
  local name=$1 path=$2 extra=()
  [ $# -gt 2 ] && extra=(-H "$3")
  echo "== GET $path ${3:-} ($n documents; 2 threads, 4 connections, 15 s)"
  # One request first, so the listing cache is warm as it is for a dashboard.
  curl -s -o /dev/null -H "X-Vellumar-Token: $token" "${extra[@]}" "$url$path"
  local out
  out=$(wrk -t2 -c4 -d15s --latency -H "X-Vellumar-Token: $token" "${extra[@]}" "$url$path")
  echo "$out" | grep -E 'Latency|50%|90%|99%|Requests/sec|Non-2xx'
  local size
  size=$(curl -s -o /dev/null -w '%{size_download}' -H "X-Vellumar-Token: $token" "${extra[@]}" "$url$path")
  figures+=("${name}_p50_ms=$(echo "$out" | ms 50%)")
  figures+=("${name}_p99_ms=$(echo "$out" | ms 99%)")
  figures+=("${name}_bytes=$size")
}
run metrics "/api/metrics"
run browse "/api/organized/browse?recursive=true"
run browse_gzip "/api/organized/browse?recursive=true" "Accept-Encoding: gzip"
echo "documents=$n"
printf '%s\n' "${figures[@]}"
