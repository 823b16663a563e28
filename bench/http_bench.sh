#!/usr/bin/env bash
# HTTP figures of `zephyrloom serve` over the benchmark log directory (bench/gen_bench_data.py):
#
#   bench/http_bench.sh DATA_DIR
#
# 1. Under load: wrk with 64 connections for 10 s against the run list of the 100-run project
#    "bench" (every run's latest values) and against one series of the 1,000,000-sample run.
# 2. Alone: each request timed on its own (hyperfine, curl) beside the sqlite3 shell running the
#    same SQL on the same files: the series statement the server runs, and the grouping pass
#    that gives a run's latest values, once per run of the project.
#
# Figures are printed, never asserted. The executable is $ZEPHYRLOOM (default build/zephyrloom).
set -euo pipefail

cd "$(dirname "$0")/.."
DATA=${1:?usage: bench/http_bench.sh DATA_DIR}
ZEPHYRLOOM=${ZEPHYRLOOM:-build/zephyrloom}
DURATION=${BENCH_DURATION:-10s}
CONNECTIONS=64

for tool in wrk curl sqlite3 hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "http_bench: $tool is not installed" >&2; exit 1; }
done
[[ -x $ZEPHYRLOOM ]] || { echo "http_bench: $ZEPHYRLOOM is not built" >&2; exit 1; }
[[ -f $DATA/bench-big-run-id.txt ]] || { echo "http_bench: $DATA has no benchmark data" >&2; exit 1; }

BIG_ID=$(tr -d '[:space:]' < "$DATA/bench-big-run-id.txt")
BIG_DB=$(grep -l "\"$BIG_ID\"" "$DATA"/bench-big/*/meta.json | head -1 | xargs dirname)/run.db
METRIC=train/loss
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
BASE=http://127.0.0.1:$PORT
RUNS_URL=$BASE/api/v1/projects/bench/runs
SERIES_URL=$BASE/api/v1/runs/$BIG_ID/metrics/${METRIC//\//%2F}

WORK=$(mktemp -d)
SERVER_PID=
cleanup() {
  if [[ -n $SERVER_PID ]]; then kill -INT "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

"$ZEPHYRLOOM" serve --open=false --host 127.0.0.1 --port "$PORT" --logdir "$DATA" 2>"$WORK/serve.log" &
SERVER_PID=$!
for _ in $(seq 100); do curl -sf "$BASE/health" >/dev/null && break; sleep 0.1; done
curl -sf "$BASE/health" >/dev/null || { echo "http_bench: the server did not start" >&2; cat "$WORK/serve.log" >&2; exit 1; }

# The same statements the server runs. The series: the default limit of 10000 rows, thinned
# to 1000 points in the server. The latest values: one grouping pass per run database.
SERIES_SQL="SELECT time, step, value FROM metrics WHERE name = '$METRIC' ORDER BY step ASC LIMIT 10000;"
LATEST_SQL="SELECT name, value, MAX(step) FROM metrics GROUP BY name;"
: > "$WORK/latest.sql"
for db in "$DATA"/bench/*/run.db; do
  printf '.open --readonly %s\n%s\n' "$db" "$LATEST_SQL" >> "$WORK/latest.sql"
done
printf '.open --readonly %s\n%s\n' "$BIG_DB" "$SERIES_SQL" > "$WORK/series.sql"

# The first run list scans every run's database; later ones reuse the remembered latest values
# of runs whose files did not change. Time that first, cold request once.
COLD_RUNS=$(curl -sf -o /dev/null -w '%{time_total}' "$RUNS_URL")
# Warm the page cache and the server's open databases before measuring.
curl -sf -o /dev/null "$SERIES_URL"
sqlite3 < "$WORK/latest.sql" >/dev/null
sqlite3 < "$WORK/series.sql" >/dev/null

echo "== zephyrloom HTTP benchmark ($(nproc) cores), data: $DATA"
echo "   run list:  GET ${RUNS_URL#$BASE} ($(find "$DATA/bench" -name run.db | wc -l) runs, latest values of each)"
echo "   series:    GET ${SERIES_URL#$BASE} (1,000,000-sample run)"
echo "   first run list after start (every database scanned): ${COLD_RUNS} s"
echo "   body sizes: run list $(curl -s "$RUNS_URL" | wc -c) bytes, series $(curl -s "$SERIES_URL" | wc -c) bytes"
echo

load() {
  local name=$1 url=$2
  echo "-- under load: $name, wrk -t2 -c$CONNECTIONS -d$DURATION --timeout 30s"
  # A request is not counted until answered: a 30 s time-out reports slow answers as latency.
  wrk -t2 -c"$CONNECTIONS" -d"$DURATION" --timeout 30s --latency "$url" | tee "$WORK/wrk.txt" |
    grep -E 'Latency|Req/Sec|requests in|Requests/sec|Non-2xx|Socket errors|50%|99%' | sed 's/^/   /'
  if ! grep -q 'Non-2xx' "$WORK/wrk.txt"; then echo "   non-2xx answers: 0"; fi
  echo
}
load "run list" "$RUNS_URL"
load "series" "$SERIES_URL"

alone() {
  local name=$1 url=$2 sql=$3
  echo "-- alone: $name, each command run on its own (hyperfine, 5 warm-ups, 30 runs)"
  hyperfine --warmup 5 --runs 30 --export-json "$WORK/h.json" \
    -n server "curl -sf -o /dev/null $url" \
    -n "sqlite3 shell" "sqlite3 < $sql" >/dev/null
  python3 - "$WORK/h.json" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
server, shell = results["server"], results["sqlite3 shell"]
for name, r in (("server (curl)", server), ("sqlite3 shell", shell)):
    print(f"   {name:14} mean {r['mean'] * 1000:8.2f} ms  (min {r['min'] * 1000:.2f}, max {r['max'] * 1000:.2f})")
print(f"   ratio server / sqlite3 shell: {server['mean'] / shell['mean']:.2f}")
EOF
  echo
}
alone "run list vs 100 grouping passes" "$RUNS_URL" "$WORK/latest.sql"
alone "series vs the same SELECT" "$SERIES_URL" "$WORK/series.sql"
