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
python3 scripts/demo_data.py --logdir "$LOGDIR" --live-seconds "${LIVE_SECONDS:-1800}" &
writer=$!
trap 'kill $writer 2>/dev/null || true' EXIT
# Wait until the live run exists, so the first page already shows it running.
for _ in $(seq 1 100); do
  if grep -qs '"running"' "$LOGDIR"/language-model/*/meta.json; then break; fi
  sleep 0.1
done

"$ZL" ls --logdir "$LOGDIR"
echo
"$ZL" ls --logdir "$LOGDIR" --project language-model
echo
"$ZL" serve --logdir "$LOGDIR" --port "$PORT" ${OPEN:+--open=$OPEN}
