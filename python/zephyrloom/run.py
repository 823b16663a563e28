"""A run: one directory with meta.json, config.json, run.db and, once resumed, continuations.json."""

from __future__ import annotations

import json
import operator
import os
import sqlite3
import threading
import time
import uuid
from datetime import datetime
from pathlib import Path
from typing import Any, Iterable, Mapping

from ._files import default_logdir, json_safe, now, rfc3339, write_json_atomic
from ._info import detect_git_info, detect_system_info

SCHEMA = (
    "CREATE TABLE IF NOT EXISTS metrics ("
    "name TEXT NOT NULL, step INTEGER NOT NULL, value REAL, time REAL NOT NULL)",
    "CREATE INDEX IF NOT EXISTS metrics_name_step ON metrics(name, step)",
)

META = "meta.json"
CONFIG = "config.json"
CONTINUATIONS = "continuations.json"
DATABASE = "run.db"


def _check_project(project: str) -> str:
    # The project is a directory name under the log directory; the viewer does not list
    # hidden directories, so a name starting with "." would make the run invisible.
    if (
        not isinstance(project, str)
        or not project
        or project.startswith(".")
        or "/" in project
        or (os.sep in project)
        or (os.altsep is not None and os.altsep in project)
    ):
        raise ValueError(f"invalid project name: {project!r}")
    return project


def _metric_value(name: Any, value: Any) -> float:
    if not isinstance(name, str) or not name:
        raise TypeError(f"metric name must be non-empty text, not {name!r}")
    if isinstance(value, (str, bytes)) or value is None:
        raise TypeError(f"metric {name!r}: value must be a number, not {value!r}")
    try:
        return float(value)  # bools count as 0/1; NaN is stored by SQLite as NULL
    except (TypeError, ValueError):
        raise TypeError(f"metric {name!r}: value must be a number, not {value!r}") from None


def _describe(exc: BaseException) -> str:
    text = str(exc)
    return f"{type(exc).__name__}: {text}" if text else type(exc).__name__


def _read_json(path: Path, default: Any) -> Any:
    try:
        text = path.read_text(encoding="utf-8")
    except FileNotFoundError:
        return default
    value = json.loads(text)
    return default if value is None else value


def _same_id(a: Any, b: str) -> bool:
    if not isinstance(a, str):
        return False
    try:
        return uuid.UUID(a) == uuid.UUID(b)
    except ValueError:
        return a == b


def _find_run_dir(logdir: Path, run: str | os.PathLike) -> Path:
    candidate = Path(run).expanduser()
    if (candidate / META).is_file():
        return candidate
    wanted = str(run)
    for meta in sorted(logdir.glob(f"*/*/{META}")):
        try:
            stored = json.loads(meta.read_text(encoding="utf-8")).get("id")
        except (OSError, ValueError, AttributeError):
            continue
        if _same_id(stored, wanted):
            return meta.parent
    raise FileNotFoundError(f"run not found: {wanted} (in {logdir})")


class Run:
    """One run being logged.

    ``Run(project, name=None, *, config=None, tags=None, logdir=None, git_info=None,
    system_info=None, started_at=None)`` creates ``<logdir>/<project>/<run dir>/`` and marks
    the run "running". Use it as a context manager (the run ends "completed"; "failed" with
    an ``error_message`` when the block raises, the exception propagating; "aborted" on
    KeyboardInterrupt) or call ``finish()`` yourself.

    ``logdir`` defaults to ``default_logdir()`` (ZEPHYRLOOM_LOGDIR, then LOCALAPPDATA, then
    ~/.zephyrloom/logs). ``git_info`` and ``system_info`` are detected when None; pass a
    dict to record your own, or ``{}`` to record none. ``started_at`` backdates the run
    (for importing runs that happened earlier); sample times can be given the same way
    through ``timestamp``.

    One thread at a time may log, and it need not be the thread that created the run.
    """

    def __init__(
        self,
        project: str = "default",
        name: str | None = None,
        *,
        config: Mapping[str, Any] | None = None,
        tags: Iterable[str] | None = None,
        logdir: str | os.PathLike | None = None,
        git_info: Mapping[str, Any] | None = None,
        system_info: Mapping[str, Any] | None = None,
        started_at: datetime | None = None,
    ) -> None:
        project = _check_project(project)
        start = now() if started_at is None else started_at.astimezone()
        run_id = str(uuid.uuid4())
        root = Path(logdir).expanduser() if logdir is not None else default_logdir()
        run_dir = root / project / f"{start:%Y%m%d-%H%M%S}-{run_id[:8]}"
        run_dir.mkdir(parents=True)

        meta: dict[str, Any] = {
            "id": run_id,
            "name": name or f"run-{run_id[:8]}",
            "project": project,
            "status": "running",
            "tags": [str(t) for t in (tags or [])],
            "started_at": rfc3339(start),
        }
        git = detect_git_info() if git_info is None else dict(git_info)
        if git:
            meta["git_info"] = git
        system = detect_system_info() if system_info is None else dict(system_info)
        if system:
            meta["system_info"] = system

        self._setup(run_dir, meta, json_safe(dict(config or {})), start, prior_duration=0.0)
        # The metadata goes last: once meta.json exists the run is complete on disk.
        write_json_atomic(self.dir / CONFIG, self._config)
        write_json_atomic(self.dir / META, self._meta)

    def _setup(
        self, run_dir: Path, meta: dict[str, Any], config: dict[str, Any],
        session_start: datetime, prior_duration: float,
    ) -> None:
        self._lock = threading.RLock()
        self.dir = run_dir
        self._meta = meta
        self._config = config
        self._session_start = session_start
        self._prior_duration = prior_duration
        self._finished = False
        self._db = sqlite3.connect(run_dir / DATABASE, isolation_level=None,
                                   check_same_thread=False)
        # WAL lets the viewer read while we write, without either side waiting.
        self._db.execute("PRAGMA journal_mode=WAL")
        self._db.execute("PRAGMA synchronous=NORMAL")
        for statement in SCHEMA:
            self._db.execute(statement)
        last = self._db.execute("SELECT MAX(step) FROM metrics").fetchone()[0]
        self._next_step = 0 if last is None else int(last) + 1

    # -- identity ---------------------------------------------------------------------

    @property
    def id(self) -> str:
        return self._meta["id"]

    @property
    def name(self) -> str:
        return self._meta["name"]

    @property
    def project(self) -> str:
        return self.dir.parent.name

    @property
    def status(self) -> str:
        return self._meta["status"]

    @property
    def config(self) -> dict[str, Any]:
        return json.loads(json.dumps(self._config))

    @property
    def next_step(self) -> int:
        """The step that ``log_metrics`` uses when given none: one past the largest so far."""
        return self._next_step

    def __repr__(self) -> str:
        return f"Run(id={self.id!r}, name={self.name!r}, project={self.project!r}, status={self.status!r})"

    # -- logging ----------------------------------------------------------------------

    def log_metrics(
        self, metrics: Mapping[str, Any], step: int | None = None, *, timestamp: float | None = None
    ) -> int:
        """Record ``metrics`` at ``step`` (next step when None) in one transaction; return the step.

        ``timestamp`` is seconds since the epoch, now when None.
        """
        with self._lock:
            return self._log([(step, metrics, timestamp)])[0]

    def log_many(self, entries: Iterable[tuple]) -> int:
        """Record many steps in one transaction; return the number of samples written.

        Each entry is ``(step, metrics)`` or ``(step, metrics, timestamp)``, as the arguments
        of ``log_metrics``. All entries are written, or none.
        """
        with self._lock:
            return self._log([(e[0], e[1], e[2] if len(e) > 2 else None) for e in entries])[1]

    def _log(self, entries: list[tuple]) -> tuple[int, int]:
        if self._finished:
            raise RuntimeError(f"run {self.id} is finished")
        next_step = self._next_step
        rows = []
        step = next_step
        for given, metrics, stamp in entries:
            step = next_step if given is None else operator.index(given)
            at = time.time() if stamp is None else float(stamp)
            rows.extend((k, step, _metric_value(k, v), at) for k, v in metrics.items())
            if metrics:  # an empty dict logs nothing and so uses up no step
                next_step = max(next_step, step + 1)
        self._db.execute("BEGIN")
        try:
            self._db.executemany(
                "INSERT INTO metrics (name, step, value, time) VALUES (?, ?, ?, ?)", rows
            )
            self._db.execute("COMMIT")
        except BaseException:
            self._db.execute("ROLLBACK")
            raise
        self._next_step = next_step
        return step, len(rows)

    # -- ending -----------------------------------------------------------------------

    def finish(
        self, status: str = "completed", error_message: str | None = None,
        *, ended_at: datetime | None = None,
    ) -> None:
        """End the run with ``status`` ("completed", "failed", "aborted", ...).

        Closes run.db and writes the final meta.json. A second call does nothing.
        """
        with self._lock:
            if self._finished:
                return
            self._finished = True
            end = now() if ended_at is None else ended_at.astimezone()
            try:
                self._db.close()
            finally:
                self._meta["status"] = status
                self._meta["ended_at"] = rfc3339(end)
                elapsed = max(0.0, (end - self._session_start).total_seconds())
                self._meta["duration_seconds"] = float(self._prior_duration + elapsed)
                if error_message:
                    self._meta["error_message"] = error_message
                write_json_atomic(self.dir / META, self._meta)

    def __enter__(self) -> "Run":
        return self

    def __exit__(self, exc_type, exc, tb) -> bool:
        if exc_type is None:
            self.finish("completed")
        elif issubclass(exc_type, Exception):
            self.finish("failed", _describe(exc))
        else:  # KeyboardInterrupt, SystemExit: stopped from outside, not broken
            self.finish("aborted")
        return False

    # -- continuing -------------------------------------------------------------------

    @classmethod
    def resume(
        cls,
        logdir: str | os.PathLike | None,
        run: str | os.PathLike,
        *,
        config: Mapping[str, Any] | None = None,
        note: str = "",
        git_info: Mapping[str, Any] | None = None,
        system_info: Mapping[str, Any] | None = None,
        started_at: datetime | None = None,
    ) -> "Run":
        """Continue an existing run, given by its id (searched under ``logdir``) or its directory.

        Marks the run "running" again, appends a continuation at its last logged step + 1 to
        continuations.json (with the configuration before and after, ``note``, and the git
        and system info, detected when None) and replaces config.json with ``config`` (kept
        when None). Logging goes on in the same run.db; the run's duration adds up the time
        of every session.
        """
        root = Path(logdir).expanduser() if logdir is not None else default_logdir()
        run_dir = _find_run_dir(root, run)
        meta = json.loads((run_dir / META).read_text(encoding="utf-8"))
        before = _read_json(run_dir / CONFIG, {})
        if not isinstance(before, dict):
            before = {}
        after = dict(before) if config is None else json_safe(dict(config))
        records = _read_json(run_dir / CONTINUATIONS, [])
        if not isinstance(records, list):
            raise ValueError(f"{run_dir / CONTINUATIONS} does not hold a JSON array")

        start = now() if started_at is None else started_at.astimezone()
        prior = meta.get("duration_seconds")
        self = cls.__new__(cls)
        self._setup(run_dir, meta, after, start,
                    prior_duration=float(prior) if isinstance(prior, (int, float)) else 0.0)

        record: dict[str, Any] = {
            "id": str(uuid.uuid4()),
            "step": self._next_step,
            "timestamp": rfc3339(start),
            "config_before": before,
            "config_after": after,
            "note": note,
        }
        git = detect_git_info() if git_info is None else dict(git_info)
        if git:
            record["git_info"] = git
        system = detect_system_info() if system_info is None else dict(system_info)
        if system:
            record["system_info"] = system
        records.append(record)

        meta["status"] = "running"
        for key in ("ended_at", "error_message"):
            meta.pop(key, None)
        write_json_atomic(run_dir / CONTINUATIONS, records)
        write_json_atomic(run_dir / CONFIG, after)
        write_json_atomic(run_dir / META, meta)
        return self
