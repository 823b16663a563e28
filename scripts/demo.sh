#!/usr/bin/env bash
# The demo: writes a fresh demo log directory with the Python writer package (one run keeps
# logging in the background), then starts the viewer on it. Ctrl+C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
LOGDIR=${1:-build/demo-logs}
ZL=${ZEPHYRLOOM:-build/zephyrloom}
PORT=${PORT:-5858}

rm -rf "$LOGDIR"
mkdir -p "$LOGDIR"
WRITER_LOG=$(mktemp)
python3 -u scripts/demo_data.py --logdir "$LOGDIR" --live-seconds "${LIVE_SECONDS:-1800}" > "$WRITER_LOG" &
writer=$!
trap 'kill $writer 2>/dev/null || true; rm -f "$WRITER_LOG"' EXIT
# Wait until every finished run is written and the live run has started.
for _ in $(seq 1 300); do
  if grep -q '^live:' "$WRITER_LOG" || ! kill -0 $writer 2>/dev/null; then break; fi
  sleep 0.1
done
cat "$WRITER_LOG"
echo

"$ZL" ls --logdir "$LOGDIR"
echo
"$ZL" ls --logdir "$LOGDIR" --project language-model
echo
"$ZL" serve --logdir "$LOGDIR" --port "$PORT" ${OPEN:+--open=$OPEN}
