"""File-level helpers: where logs go, times as text, and atomic JSON replacement."""

from __future__ import annotations

import json
import math
import os
import tempfile
from datetime import datetime
from pathlib import Path
from typing import Any, Mapping


def default_logdir(env: Mapping[str, str] | None = None) -> Path:
    """Return the log directory used when a run is given no ``logdir``.

    In order of precedence:

    1. ``ZEPHYRLOOM_LOGDIR``, when set and non-empty (this writer only; the viewer
       takes its directory from its ``--logdir`` option instead);
    2. ``LOCALAPPDATA``, when set and non-empty, joined with ``zephyrloom/logs``
       (the viewer's own default, on every system);
    3. ``~/.zephyrloom/logs``.

    ``env`` defaults to ``os.environ``; a leading "~" is expanded.
    """
    env = os.environ if env is None else env
    explicit = env.get("ZEPHYRLOOM_LOGDIR", "")
    if explicit:
        return Path(explicit).expanduser()
    local = env.get("LOCALAPPDATA", "")
    if local:
        return Path(local).expanduser() / "zephyrloom" / "logs"
    return Path.home() / ".zephyrloom" / "logs"


def now() -> datetime:
    """The current time, aware, in the local zone."""
    return datetime.now().astimezone()


def rfc3339(moment: datetime) -> str:
    """RFC 3339 text with an offset; a naive time is taken as local time."""
    if moment.tzinfo is None:
        moment = moment.astimezone()
    return moment.isoformat()


def json_safe(value: Any) -> Any:
    """Copy ``value`` into something strict JSON can hold.

    NaN and infinities become null (JSON has no spelling for them, and the viewer
    rejects the non-standard ``NaN`` token); tuples and sets become lists; other
    unknown objects become their text.
    """
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if value is None or isinstance(value, (str, bool, int)):
        return value
    if isinstance(value, Mapping):
        return {str(k): json_safe(v) for k, v in value.items()}
    if isinstance(value, (list, tuple, set, frozenset)):
        return [json_safe(v) for v in value]
    return str(value)


def write_json_atomic(path: str | os.PathLike, value: Any) -> None:
    """Replace ``path`` with ``value`` as JSON so that a reader never sees a partial file.

    The text goes to a temporary file in the same directory, is flushed to disk and then
    renamed over ``path``; a failure leaves the old file untouched and no temporary behind.
    """
    path = Path(path)
    text = json.dumps(json_safe(value), indent=2, ensure_ascii=False, allow_nan=False)
    fd, tmp = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.", suffix=".tmp")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text + "\n")
            f.flush()
            os.fsync(f.fileno())
        if hasattr(os, "fchmod"):
            # mkstemp creates 0600; a viewer run by another user must still read the run.
            os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        raise
    _fsync_dir(path.parent)


def _fsync_dir(directory: Path) -> None:
    # Makes the rename itself durable; not possible on every system (Windows).
    try:
        fd = os.open(directory, os.O_RDONLY)
    except OSError:
        return
    try:
        os.fsync(fd)
    except OSError:
        pass
    finally:
        os.close(fd)
