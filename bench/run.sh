#!/usr/bin/env bash
# Benchmarks: generates the bench log directory (once), then prints whole-process times of
# the command line beside the sqlite3 shell doing the matching work on the same files.
# Figures are printed, never asserted.
set -euo pipefail
cd "$(dirname "$0")/.."
DATA=${1:-bench/data}
ZL=${ZEPHYRLOOM:-build/zephyrloom}
mkdir -p "$DATA"
DATA=$(cd "$DATA" && pwd)

python3 bench/gen_bench_data.py --out "$DATA"
BIG_ID=$(cat "$DATA/bench-big-run-id.txt")
BIG_DB=$(dirname "$(grep -l "$BIG_ID" "$DATA"/bench-big/*/meta.json | head -1)")/run.db
AGG="SELECT name, COUNT(*), MIN(value), MAX(value), AVG(value), MIN(step), MAX(step), MIN(time), MAX(time) FROM metrics GROUP BY name"

# Mean seconds of a command over several runs (hyperfine), printed with its label.
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
measure() {
  local key=$1; shift
  hyperfine -N --style none --warmup 1 --runs "${RUNS:-5}" --export-json "$OUT/$key.json" "$@" > /dev/null
}

measure ls "$ZL ls --logdir $DATA"
measure ls_project "$ZL ls --logdir $DATA --project bench"
measure show "$ZL show --logdir $DATA $BIG_ID"
measure sqlite_start "sqlite3 $BIG_DB 'SELECT 1'"
measure sqlite_agg "sqlite3 $BIG_DB '$AGG'"

python3 - "$OUT" <<'PY'
import json, sys, os
out = sys.argv[1]
t = {k[:-5]: json.load(open(os.path.join(out, k)))["results"][0]["mean"] for k in os.listdir(out)}
print()
print("Command line (mean of 5 runs, whole process)")
print(f"  {'what':44} {'seconds':>8}")
rows = [
    ("zephyrloom ls (projects, 101 runs)", t["ls"]),
    ("zephyrloom ls --project bench (100 runs)", t["ls_project"]),
    ("zephyrloom show <1M-sample run>", t["show"]),
    ("sqlite3 shell: start, SELECT 1", t["sqlite_start"]),
    ("sqlite3 shell: one aggregate pass (1M rows)", t["sqlite_agg"]),
]
for name, v in rows:
    print(f"  {name:44} {v:8.3f}")
print(f"  show / sqlite3 aggregate pass: {t['show'] / t['sqlite_agg']:.2f}x (target <= 3x)")
print(f"  ls --project: {t['ls_project']:.3f} s (target <= 0.1 s)")
PY

if [ -x build/zl_store_bench ]; then
  echo
  echo "Log store in process (Google Benchmark)"
  ZL_BENCH_DATA="$DATA" build/zl_store_bench
fi

if [ -x bench/http_bench.sh ]; then
  bash bench/http_bench.sh "$DATA"
fi
