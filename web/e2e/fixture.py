"""Writes the log directory that the browser tests read, with the zephyrloom writer package.

Usage: fixture.py LOGDIR          writes the fixed runs and prints {"<project>/<name>": id, ...}
       fixture.py LOGDIR --live   starts a running run in project "live", prints "started <id>",
                                  appends a point every 0.25 s for about 12 s, then finishes it.
"""

import json
import math
import sys
import time
from datetime import datetime, timedelta

from zephyrloom import Run

NO_INFO = {"git_info": {}, "system_info": {}}


def write_fixed(logdir: str) -> dict:
    ids = {}
    base = time.time() - 3 * 3600

    def series(run, n, fn, t0, dt=10.0, start=0):
        run.log_many([(start + i, fn(start + i), t0 + (start + i) * dt) for i in range(n)])

    # "vision": six finished runs, so that selecting five disables the sixth.
    for k in range(6):
        name = f"run-{k}"
        tags = ["a", "b", "c", "d", "e"] if k == 0 else [f"t{k}"]
        extra = {}
        if k == 0:
            extra = {
                "git_info": {"branch": "main", "commit": "0123456789abcdef", "dirty": True,
                             "message": "tune the schedule"},
                "system_info": {"hostname": "trainer-1", "os": "Linux", "python_version": "3.11.2",
                                "cpu_count": 16, "memory_gb": 62.7, "gpu_info": ["GPU 0", "GPU 1"]},
            }
        else:
            extra = dict(NO_INFO)
        with Run(project="vision", name=name, logdir=logdir, tags=tags,
                 config={"lr": 0.1 / (k + 1), "epochs": 10, "optimizer": {"name": "sgd", "momentum": 0.9}},
                 started_at=datetime.now().astimezone() - timedelta(hours=3, minutes=k), **extra) as run:
            series(run, 200, lambda s, k=k: {"loss": 2.0 / (1 + s * (k + 1) / 50.0),
                                              "acc": 1 - 1 / (1 + s * (k + 1) / 80.0)}, base + 60 * k)
            ids[f"vision/{name}"] = run.id

    # "resumed": continued once at step 100 with a changed configuration.
    with Run(project="resumed", name="long-job", logdir=logdir, config={"lr": 0.1, "epochs": 10},
             **NO_INFO) as run:
        series(run, 100, lambda s: {"loss": 1.0 / (1 + s / 10.0)}, base)
        ids["resumed/long-job"] = run.id
    with Run.resume(logdir, ids["resumed/long-job"], config={"lr": 0.01, "batch": 32},
                    note="lowered the learning rate",
                    git_info={"branch": "exp", "commit": "fedcba9876543210"}, system_info={}) as run:
        series(run, 100, lambda s: {"loss": 0.5 / (1 + s / 10.0)}, base, start=100)

    # "diverged": its loss ends in NaN and its acc has one in the middle (stored as NULL, served
    # as null).
    with Run(project="diverged", name="nan-run", logdir=logdir, **NO_INFO) as run:
        series(run, 50, lambda s: {"loss": 1.0 / (s + 1), "acc": math.nan if s == 25 else s / 50.0}, base)
        run.log_metrics({"loss": math.nan}, step=50, timestamp=base + 500)
        ids["diverged/nan-run"] = run.id

    # "markup": logged texts that look like HTML must be shown as text.
    evil = '<img src=x onerror="window.__xss=1"><b>bold</b>'
    with Run(project="markup", name=evil, logdir=logdir, tags=[evil], config={"note": evil},
             **NO_INFO) as run:
        series(run, 10, lambda s: {"loss": 1.0 / (s + 1)}, base)
        ids["markup/evil"] = run.id

    # "perf": 20 metrics x 1000 points.
    with Run(project="perf", name="wide", logdir=logdir, **NO_INFO) as run:
        series(run, 1000, lambda s: {f"m{j:02d}": math.sin(s / 50.0 + j) + j for j in range(20)}, base, dt=1.0)
        ids["perf/wide"] = run.id

    # "my project": a folder name with a blank.
    with Run(project="my project", name="spaced", logdir=logdir, **NO_INFO) as run:
        series(run, 5, lambda s: {"loss": 1.0}, base)
        ids["my project/spaced"] = run.id
    return ids


def write_live(logdir: str) -> None:
    with Run(project="live", name="live-run", logdir=logdir, **NO_INFO) as run:
        step = 0
        for step in range(5):
            run.log_metrics({"loss": 1.0 / (step + 1)}, step=step)
        print(f"started {run.id}", flush=True)
        deadline = time.time() + 12
        while time.time() < deadline:
            time.sleep(0.25)
            step += 1
            run.log_metrics({"loss": 1.0 / (step + 1)}, step=step)
    print("finished", flush=True)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "--live":
        write_live(sys.argv[1])
    else:
        print(json.dumps(write_fixed(sys.argv[1])))
