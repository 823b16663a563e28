"""zephyrloom: write machine-learning experiment logs that the zephyrloom viewer reads.

    from zephyrloom import Run
    with Run(project="my-project", config={"lr": 1e-3}) as run:
        for step in range(100):
            run.log_metrics({"train/loss": 1.0 / (step + 1)}, step=step)

Each run is one directory ``<logdir>/<project>/<run directory>/`` holding
``meta.json``, ``config.json``, ``run.db`` (SQLite, table ``metrics``) and, once
the run has been resumed, ``continuations.json``. See ``default_logdir`` for where
runs go when no ``logdir`` is given.

Standard library only.
"""

from ._files import default_logdir, now, rfc3339, write_json_atomic
from ._info import detect_git_info, detect_system_info
from .run import Run

__all__ = [
    "Run",
    "default_logdir",
    "detect_git_info",
    "detect_system_info",
    "now",
    "rfc3339",
    "write_json_atomic",
]
