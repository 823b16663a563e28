#!/usr/bin/env python3
"""Generate the benchmark log directory.

    python3 bench/gen_bench_data.py --out DIR [--processes 2]

Writes two projects:

    DIR/bench/run-000 ... run-099   100 runs, 10 metrics x 10,000 steps = 100,000 samples each
    DIR/bench-big/run-big           1 run,   10 metrics x 100,000 steps = 1,000,000 samples
    DIR/bench-big-run-id.txt        the id of the big run

Each run has meta.json, config.json and run.db as the writer package makes them, except
that run.db has no index: the slowest case the viewer has to serve. A run whose meta.json
is readable and whose run.db has no index and the expected number of rows is kept, so a
second call is quick; anything else is written again.
"""

from __future__ import annotations

import argparse
import json
import math
import multiprocessing
import random
import shutil
import sqlite3
import sys
import time
import uuid
from datetime import datetime, timedelta
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))

from zephyrloom import detect_system_info, now, rfc3339, write_json_atomic  # noqa: E402
from zephyrloom.run import SCHEMA  # noqa: E402

METRICS = [
    "train/loss", "train/acc", "val/loss", "val/acc", "lr", "grad_norm",
    "throughput/samples_per_sec", "gpu/memory_gb", "gpu/utilization", "epoch",
]
SMALL_RUNS, SMALL_STEPS = 100, 10_000
BIG_STEPS = 100_000
SECONDS_PER_STEP = 0.05
CHUNK = 10_000  # steps whose values are computed at once


def curve(metric: str, x: float) -> float:
    """Plausible shape of ``metric`` at training progress ``x`` in [0, 1)."""
    if metric.endswith("loss"):
        return 0.3 + 2.0 * math.exp(-5.0 * x)
    if metric.endswith("acc"):
        return 0.95 * (1.0 - math.exp(-5.0 * x))
    if metric == "lr":
        return 1e-3 * 0.5 * (1.0 + math.cos(math.pi * x))
    if metric == "grad_norm":
        return 1.0 + 4.0 * math.exp(-3.0 * x)
    if metric == "epoch":
        return 90.0 * x
    return {"throughput/samples_per_sec": 1200.0, "gpu/memory_gb": 38.5,
            "gpu/utilization": 0.92}[metric]


def rows(steps: int, t0: float, seed: int):
    """Samples in the order a training loop logs them: all metrics of a step, then the next."""
    rnd = random.Random(seed).random
    for first in range(0, steps, CHUNK):
        span = range(first, min(steps, first + CHUNK))
        columns = []
        for metric in METRICS:
            # Schedules (lr, epoch) are exact; measured values get noise but stay >= 0.
            scale = 0.0 if metric in ("lr", "epoch") else 0.02 * max(
                curve(metric, 0.0), curve(metric, 0.99))
            columns.append([max(0.0, curve(metric, s / steps) + scale * (rnd() - 0.5))
                            for s in span])
        for j, step in enumerate(span):
            t = t0 + step * SECONDS_PER_STEP
            for k, metric in enumerate(METRICS):
                yield (metric, step, columns[k][j], t)


def is_complete(run_dir: Path, expected: int) -> str | None:
    """The run's id when it is already written with ``expected`` rows and no index."""
    try:
        meta = json.loads((run_dir / "meta.json").read_text(encoding="utf-8"))
        db_path = run_dir / "run.db"
        if not isinstance(meta.get("id"), str) or not db_path.is_file():
            return None
        db = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
        try:
            indexes = db.execute(
                "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'").fetchone()[0]
            count = db.execute("SELECT COUNT(*) FROM metrics").fetchone()[0]
        finally:
            db.close()
    except (OSError, ValueError, sqlite3.Error):
        return None
    return meta["id"] if indexes == 0 and count == expected else None


def build(job: dict) -> dict:
    """Write one run (or keep it when complete); report its id, rows and time."""
    began = time.monotonic()
    run_dir = Path(job["dir"])
    expected = job["steps"] * len(METRICS)
    run_id = is_complete(run_dir, expected)
    if run_id:
        return dict(job, id=run_id, rows=expected, seconds=0.0, kept=True)

    shutil.rmtree(run_dir, ignore_errors=True)
    run_dir.mkdir(parents=True)
    run_id = str(uuid.uuid4())
    start = datetime.fromisoformat(job["started_at"])
    partial = run_dir / "run.db.partial"
    db = sqlite3.connect(partial, isolation_level=None)
    try:
        # Nothing here needs to survive a crash: an unfinished run is rebuilt next time.
        db.execute("PRAGMA journal_mode=OFF")
        db.execute("PRAGMA synchronous=OFF")
        db.execute(SCHEMA[0])  # the table only: no index on purpose
        db.execute("BEGIN")
        db.executemany("INSERT INTO metrics (name, step, value, time) VALUES (?, ?, ?, ?)",
                       rows(job["steps"], start.timestamp(), job["seed"]))
        db.execute("COMMIT")
        # A plain rollback-journal file, as a reader expects to find it.
        db.execute("PRAGMA journal_mode=DELETE")
    finally:
        db.close()
    partial.replace(run_dir / "run.db")

    duration = job["steps"] * SECONDS_PER_STEP
    write_json_atomic(run_dir / "config.json", {
        "model": "bench-net", "lr": 1e-3, "batch_size": 256, "seed": job["seed"],
        "total_steps": job["steps"], "optimizer": {"name": "adamw", "betas": [0.9, 0.999]},
    })
    write_json_atomic(run_dir / "meta.json", {
        "id": run_id,
        "name": run_dir.name,
        "project": run_dir.parent.name,
        "status": "completed",
        "tags": ["bench", run_dir.parent.name],
        "started_at": rfc3339(start),
        "ended_at": rfc3339(start + timedelta(seconds=duration)),
        "duration_seconds": float(duration),
        "system_info": job["system_info"],
    })
    return dict(job, id=run_id, rows=expected, seconds=time.monotonic() - began, kept=False)


def jobs(out: Path) -> list[dict]:
    system = detect_system_info()
    clock = now()
    # The big run first, so that the other process takes the small ones meanwhile.
    result = [dict(dir=str(out / "bench-big" / "run-big"), steps=BIG_STEPS, seed=1_000_000,
                   started_at=rfc3339(clock - timedelta(days=8)), system_info=system)]
    for i in range(SMALL_RUNS):
        start = clock - timedelta(days=7) + timedelta(hours=1.5 * i)
        result.append(dict(dir=str(out / "bench" / f"run-{i:03d}"), steps=SMALL_STEPS,
                           seed=i, started_at=rfc3339(start), system_info=system))
    return result


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Generate the zephyrloom benchmark logs.")
    parser.add_argument("--out", required=True, type=Path, help="log directory to fill")
    parser.add_argument("--processes", type=int, default=2, help="worker processes (2)")
    args = parser.parse_args(argv)
    out = args.out.expanduser().resolve()
    out.mkdir(parents=True, exist_ok=True)

    began = time.monotonic()
    with multiprocessing.Pool(args.processes) as pool:
        done = list(pool.imap_unordered(build, jobs(out), chunksize=1))
    elapsed = time.monotonic() - began

    big = next(d for d in done if d["steps"] == BIG_STEPS)
    (out / "bench-big-run-id.txt").write_text(big["id"] + "\n", encoding="ascii")
    written = [d for d in done if not d["kept"]]
    rows_by_project: dict[str, list[int]] = {}
    for d in done:
        counts = rows_by_project.setdefault(Path(d["dir"]).parent.name, [0, 0])
        counts[0] += 1
        counts[1] += d["rows"]

    print(f"bench data in {out}: {elapsed:.1f} s with {args.processes} processes "
          f"({len(written)} runs written, {len(done) - len(written)} kept)")
    for project, (runs, total) in sorted(rows_by_project.items()):
        print(f"  {project:<10} {runs:>3} runs  {total:>10,} samples")
    print("layout:")
    print(f"  {out}/bench/run-000 .. run-{SMALL_RUNS - 1:03d}/"
          f"{{meta.json,config.json,run.db}}  ({SMALL_STEPS:,} steps x {len(METRICS)} metrics)")
    print(f"  {out}/bench-big/run-big/{{meta.json,config.json,run.db}}  "
          f"({BIG_STEPS:,} steps x {len(METRICS)} metrics)")
    print(f"  {out}/bench-big-run-id.txt")
    print(f"big run id: {big['id']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
