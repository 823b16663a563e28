"""What a run records about the code and the machine it ran on."""

from __future__ import annotations

import os
import platform
import shutil
import socket
import subprocess
from typing import Any
from urllib.parse import urlsplit, urlunsplit


def _git(args: list[str], cwd: str | None) -> str | None:
    try:
        done = subprocess.run(
            ["git", *args], cwd=cwd, capture_output=True, text=True, timeout=10
        )
    except (OSError, subprocess.SubprocessError):
        return None
    if done.returncode != 0:
        return None
    return done.stdout.strip()


def _strip_credentials(url: str) -> str:
    # An https remote may carry "user:token@"; that must not end up in a log file.
    parts = urlsplit(url)
    if parts.scheme and "@" in parts.netloc:
        host = parts.netloc.rsplit("@", 1)[1]
        return urlunsplit(parts._replace(netloc=host))
    return url


def detect_git_info(cwd: str | None = None) -> dict[str, Any] | None:
    """Commit, branch, remote, dirty flag and commit message of the repository at ``cwd``.

    Returns None outside a git work tree or when git is not installed. Keys whose value
    is unknown (no remote, detached HEAD) are left out.
    """
    commit = _git(["rev-parse", "HEAD"], cwd)
    if not commit:
        return None
    info: dict[str, Any] = {"commit": commit}
    branch = _git(["rev-parse", "--abbrev-ref", "HEAD"], cwd)
    if branch and branch != "HEAD":
        info["branch"] = branch
    remote = _git(["config", "--get", "remote.origin.url"], cwd)
    if remote:
        info["remote"] = _strip_credentials(remote)
    status = _git(["status", "--porcelain", "--untracked-files=no"], cwd)
    if status is not None:
        info["dirty"] = bool(status)
    message = _git(["log", "-1", "--pretty=%s"], cwd)
    if message:
        info["message"] = message
    return info


def _memory_gb() -> float | None:
    try:
        with open("/proc/meminfo", encoding="ascii") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    return round(int(line.split()[1]) / (1024 * 1024), 2)
    except (OSError, ValueError, IndexError):
        pass
    return None


def _gpu_names() -> list[str]:
    if not shutil.which("nvidia-smi"):
        return []
    try:
        done = subprocess.run(
            ["nvidia-smi", "--query-gpu=name", "--format=csv,noheader"],
            capture_output=True, text=True, timeout=10,
        )
    except (OSError, subprocess.SubprocessError):
        return []
    if done.returncode != 0:
        return []
    return [line.strip() for line in done.stdout.splitlines() if line.strip()]


def detect_system_info() -> dict[str, Any]:
    """Host name, OS, Python version, GPU names, CPU count and memory (GB) of this machine."""
    info: dict[str, Any] = {
        "hostname": socket.gethostname(),
        "os": platform.platform(),
        "python_version": platform.python_version(),
        "gpu_info": _gpu_names(),
    }
    cpus = os.cpu_count()
    if cpus:
        info["cpu_count"] = int(cpus)
    memory = _memory_gb()
    if memory is not None:
        info["memory_gb"] = float(memory)
    return info
