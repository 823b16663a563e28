"""The writer package: run files, status transitions, run.db, continuations, log directory."""

import json
import math
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid
from datetime import datetime
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from zephyrloom import Run, default_logdir, detect_git_info, write_json_atomic  # noqa: E402

NO_GIT = {}  # keeps tests independent of whatever repository they run in
HOST = {"hostname": "test-host", "cpu_count": 4, "memory_gb": 8.0}


def strict_json(path):
    """Parse a file as standard JSON: the NaN/Infinity tokens Python accepts are refused."""
    def refuse(token):
        raise ValueError(f"non-standard JSON token {token}")
    return json.loads(Path(path).read_text(encoding="utf-8"), parse_constant=refuse)


def rows(run_dir, sql="SELECT name, step, value, time FROM metrics ORDER BY rowid"):
    db = sqlite3.connect(f"file:{Path(run_dir) / 'run.db'}?mode=ro", uri=True)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


class TempLogdir(unittest.TestCase):
    def setUp(self):
        self.logdir = Path(tempfile.mkdtemp(prefix="zl-test-"))
        self.addCleanup(shutil.rmtree, self.logdir, ignore_errors=True)

    def new_run(self, **kwargs):
        kwargs.setdefault("project", "proj")
        kwargs.setdefault("git_info", NO_GIT)
        kwargs.setdefault("system_info", HOST)
        return Run(logdir=self.logdir, **kwargs)


class MetaTest(TempLogdir):
    def test_meta_while_running_and_after_completion(self):
        before = datetime.now().astimezone()
        with self.new_run(config={"lr": 0.1, "layers": [64, 32]}, tags=["a", "b"],
                          git_info={"commit": "abc123", "dirty": True}) as run:
            meta = strict_json(run.dir / "meta.json")
            self.assertEqual(meta["status"], "running")
            self.assertNotIn("ended_at", meta)
            self.assertNotIn("duration_seconds", meta)
        meta = strict_json(run.dir / "meta.json")

        self.assertEqual(str(uuid.UUID(meta["id"])), meta["id"])  # canonical lower-case form
        self.assertEqual(uuid.UUID(meta["id"]).version, 4)
        self.assertEqual(meta["name"], "run-" + meta["id"][:8])
        self.assertEqual(meta["project"], "proj")
        self.assertEqual(run.dir.parent, self.logdir / "proj")
        self.assertEqual(meta["status"], "completed")
        self.assertEqual(meta["tags"], ["a", "b"])
        self.assertEqual(meta["git_info"], {"commit": "abc123", "dirty": True})
        self.assertEqual(meta["system_info"], HOST)
        self.assertNotIn("error_message", meta)
        started = datetime.fromisoformat(meta["started_at"])
        ended = datetime.fromisoformat(meta["ended_at"])
        self.assertIsNotNone(started.tzinfo)  # RFC 3339 needs the offset
        self.assertIsNotNone(ended.tzinfo)
        self.assertLessEqual(before, started)
        self.assertLessEqual(started, ended)
        self.assertIsInstance(meta["duration_seconds"], float)
        self.assertAlmostEqual(meta["duration_seconds"], (ended - started).total_seconds(),
                               delta=0.01)
        self.assertEqual(strict_json(run.dir / "config.json"),
                         {"lr": 0.1, "layers": [64, 32]})

    def test_status_when_the_block_ends(self):
        cases = [
            ("exception", ValueError("boom"), "failed", "ValueError: boom"),
            ("exception without text", RuntimeError(), "failed", "RuntimeError"),
            ("ctrl-c", KeyboardInterrupt(), "aborted", None),
        ]
        for label, exc, status, message in cases:
            with self.subTest(label):
                with self.assertRaises(type(exc)):  # the exception is not swallowed
                    with self.new_run() as run:
                        run.log_metrics({"loss": 1.0})
                        raise exc
                meta = strict_json(run.dir / "meta.json")
                self.assertEqual(meta["status"], status)
                self.assertEqual(meta.get("error_message"), message)
                self.assertIn("ended_at", meta)

    def test_explicit_finish_wins_and_ends_logging(self):
        with self.new_run() as run:
            run.log_metrics({"loss": 1.0})
            run.finish(status="aborted")
        # Leaving the block after finish() must not overwrite "aborted" with "completed".
        self.assertEqual(strict_json(run.dir / "meta.json")["status"], "aborted")
        with self.assertRaises(RuntimeError):
            run.log_metrics({"loss": 2.0})

    def test_without_context_manager(self):
        run = self.new_run(name="manual")
        run.log_metrics({"x": 1})
        self.assertEqual(strict_json(run.dir / "meta.json")["status"], "running")
        run.finish("failed", "OSError: disk full")
        meta = strict_json(run.dir / "meta.json")
        self.assertEqual((meta["name"], meta["status"], meta["error_message"]),
                         ("manual", "failed", "OSError: disk full"))

    def test_detected_system_info_has_the_reader_kinds(self):
        # The viewer rejects a whole meta.json when, say, cpu_count is a fraction.
        run = self.new_run(system_info=None)
        run.finish()
        info = strict_json(run.dir / "meta.json")["system_info"]
        self.assertIsInstance(info["hostname"], str)
        self.assertIsInstance(info["os"], str)
        self.assertIsInstance(info["python_version"], str)
        self.assertIsInstance(info["gpu_info"], list)
        self.assertIsInstance(info["cpu_count"], int)
        if os.path.exists("/proc/meminfo"):
            self.assertIsInstance(info["memory_gb"], float)
            self.assertGreater(info["memory_gb"], 0)

    def test_empty_git_info_is_left_out(self):
        run = self.new_run(git_info={})
        run.finish()
        self.assertNotIn("git_info", strict_json(run.dir / "meta.json"))

    def test_invalid_project_names(self):
        # Each would put the run where the viewer does not look (or outside the log dir).
        for project in ["", ".hidden", "..", "a/b", "../escape"]:
            with self.subTest(project=project):
                with self.assertRaises(ValueError):
                    Run(project=project, logdir=self.logdir, git_info=NO_GIT, system_info=HOST)
        self.assertEqual(list(self.logdir.iterdir()), [])

    def test_non_finite_config_values_become_null(self):
        run = self.new_run(config={"a": float("nan"), "b": [float("inf"), 1.5], "c": (1, 2)})
        run.finish()
        self.assertEqual(strict_json(run.dir / "config.json"),
                         {"a": None, "b": [None, 1.5], "c": [1, 2]})


@unittest.skipUnless(shutil.which("git"), "git is not installed")
class GitInfoTest(TempLogdir):
    def git(self, *args):
        subprocess.run(["git", "-c", "user.name=T", "-c", "user.email=t@example.com", *args],
                       cwd=self.logdir, check=True, capture_output=True)

    def test_repository_state(self):
        self.git("init", "-q", "-b", "feature/x")
        (self.logdir / "train.py").write_text("print(1)\n")
        self.git("add", "train.py")
        self.git("commit", "-q", "-m", "First model")
        self.git("remote", "add", "origin", "https://alice:s3cret@git.example.com/ml/repo.git")
        info = detect_git_info(str(self.logdir))
        commit = subprocess.run(["git", "rev-parse", "HEAD"], cwd=self.logdir,
                                capture_output=True, text=True).stdout.strip()
        self.assertEqual(info, {
            "commit": commit,
            "branch": "feature/x",
            "remote": "https://git.example.com/ml/repo.git",  # credentials removed
            "dirty": False,
            "message": "First model",
        })
        (self.logdir / "train.py").write_text("print(2)\n")
        self.assertTrue(detect_git_info(str(self.logdir))["dirty"])

    def test_outside_a_repository(self):
        with mock.patch.dict(os.environ, {"GIT_CEILING_DIRECTORIES": str(self.logdir.parent)}):
            self.assertIsNone(detect_git_info(str(self.logdir)))


class AtomicWriteTest(TempLogdir):
    def test_no_temporary_files_are_left(self):
        with self.new_run(config={"x": 1}) as run:
            run.log_metrics({"loss": 1.0})
        run = Run.resume(self.logdir, run.id, config={"x": 2}, note="n",
                         git_info=NO_GIT, system_info=HOST)
        run.finish()
        self.assertEqual(sorted(p.name for p in run.dir.iterdir()),
                         ["config.json", "continuations.json", "meta.json", "run.db"])

    def test_failed_replacement_keeps_the_old_file(self):
        target = self.logdir / "meta.json"
        write_json_atomic(target, {"version": 1})
        with mock.patch("zephyrloom._files.os.replace", side_effect=OSError("no space")):
            with self.assertRaises(OSError):
                write_json_atomic(target, {"version": 2})
        self.assertEqual(strict_json(target), {"version": 1})
        self.assertEqual([p.name for p in self.logdir.iterdir()], ["meta.json"])

    def test_reader_never_sees_a_partial_file(self):
        target = self.logdir / "meta.json"
        payload = {"tags": ["x" * 50] * 2000}  # large enough that a plain write is not instant
        write_json_atomic(target, payload)
        stop, failures = threading.Event(), []

        def read_constantly():
            while not stop.is_set():
                try:
                    json.loads(target.read_text(encoding="utf-8"))
                except (ValueError, OSError) as exc:
                    failures.append(exc)

        reader = threading.Thread(target=read_constantly)
        reader.start()
        try:
            for i in range(200):
                write_json_atomic(target, dict(payload, n=i))
        finally:
            stop.set()
            reader.join()
        self.assertEqual(failures, [])
        self.assertEqual(strict_json(target)["n"], 199)


class DatabaseTest(TempLogdir):
    def test_schema_index_and_wal(self):
        run = self.new_run()
        self.addCleanup(run.finish)
        columns = rows(run.dir, "SELECT name, type, \"notnull\" FROM pragma_table_info('metrics')")
        self.assertEqual(columns, [("name", "TEXT", 1), ("step", "INTEGER", 1),
                                   ("value", "REAL", 0), ("time", "REAL", 1)])
        indexed = rows(run.dir, "SELECT ii.name FROM pragma_index_list('metrics') AS il, "
                                "pragma_index_info(il.name) AS ii ORDER BY ii.seqno")
        self.assertEqual(indexed, [("name",), ("step",)])
        self.assertEqual(rows(run.dir, "PRAGMA journal_mode"), [("wal",)])

    def test_values_and_times(self):
        run = self.new_run()
        before = time.time()
        run.log_metrics({"int": 3, "float": 0.25, "flag": True, "nan": float("nan"),
                         "inf": float("inf"), "-inf": float("-inf"), "train/loss": 1.5})
        after = time.time()
        run.finish()
        stored = {name: (step, value, t) for name, step, value, t in rows(run.dir)}
        values = {name: v for name, (_, v, _) in stored.items()}
        self.assertEqual(values, {"int": 3.0, "float": 0.25, "flag": 1.0, "nan": None,
                                  "inf": math.inf, "-inf": -math.inf, "train/loss": 1.5})
        for name, (step, _, t) in stored.items():
            self.assertEqual(step, 0)
            self.assertTrue(before <= t <= after, name)

    def test_bad_value_writes_nothing_of_the_call(self):
        run = self.new_run()
        self.addCleanup(run.finish)
        for bad in ["0.5", None, b"1", object()]:
            with self.subTest(value=bad):
                with self.assertRaises(TypeError):
                    run.log_metrics({"good": 1.0, "bad": bad})
        with self.assertRaises(TypeError):
            run.log_metrics({"": 1.0})
        self.assertEqual(rows(run.dir), [])
        self.assertEqual(run.next_step, 0)  # failed calls use up no step

    def test_step_numbering(self):
        run = self.new_run()
        calls = [  # (step given, step expected)
            (None, 0), (None, 1), (10, 10), (None, 11), (5, 5), (None, 12),
        ]
        for given, expected in calls:
            self.assertEqual(run.log_metrics({"m": 1.0}, step=given), expected)
        self.assertEqual(run.log_metrics({}), 13)  # an empty dict logs nothing ...
        self.assertEqual(run.log_metrics({"m": 1.0}), 13)  # ... and uses no step
        run.finish()
        self.assertEqual([r[1] for r in rows(run.dir)], [0, 1, 10, 11, 5, 12, 13])

    def test_each_call_is_visible_to_readers_at_once(self):
        # One committed transaction per call: a reader sees it while the run goes on.
        run = self.new_run()
        self.addCleanup(run.finish)
        run.log_metrics({"a": 1.0, "b": 2.0})
        self.assertEqual(len(rows(run.dir)), 2)
        run.log_many([(None, {"a": 3.0}, 100.0), (7, {"a": 4.0, "b": 5.0})])
        got = rows(run.dir)
        self.assertEqual([(n, s, v) for n, s, v, _ in got[2:]],
                         [("a", 1, 3.0), ("a", 7, 4.0), ("b", 7, 5.0)])
        self.assertEqual(got[2][3], 100.0)  # the given timestamp, not the clock
        self.assertEqual(run.next_step, 8)

    def test_log_many_is_all_or_nothing(self):
        run = self.new_run()
        self.addCleanup(run.finish)
        with self.assertRaises(TypeError):
            run.log_many([(0, {"a": 1.0}), (1, {"a": "oops"})])
        self.assertEqual(rows(run.dir), [])

    def test_logging_from_another_thread(self):
        run = self.new_run()
        errors = []

        def work():
            try:
                for _ in range(50):
                    run.log_metrics({"loss": 0.5})
            except Exception as exc:  # reported to the test thread below
                errors.append(exc)

        worker = threading.Thread(target=work)
        worker.start()
        worker.join()
        run.finish()
        self.assertEqual(errors, [])
        self.assertEqual(rows(run.dir, "SELECT COUNT(*), MAX(step) FROM metrics"), [(50, 49)])


class ResumeTest(TempLogdir):
    def test_continuations_append_with_config_before_and_after(self):
        with self.assertRaises(ValueError):
            with self.new_run(config={"lr": 0.1, "bs": 32}) as run:
                for step in range(5):
                    run.log_metrics({"loss": 1.0 / (step + 1)})
                raise ValueError("diverged")
        first_duration = strict_json(run.dir / "meta.json")["duration_seconds"]

        resumed = Run.resume(self.logdir, run.id, config={"lr": 0.05, "bs": 32},
                             note="lower lr", git_info={"commit": "def456"},
                             system_info=HOST)
        meta = strict_json(run.dir / "meta.json")
        self.assertEqual(meta["status"], "running")
        self.assertNotIn("ended_at", meta)
        self.assertNotIn("error_message", meta)
        self.assertEqual(meta["id"], run.id)
        self.assertEqual(strict_json(run.dir / "config.json"), {"lr": 0.05, "bs": 32})
        (record,) = strict_json(run.dir / "continuations.json")
        self.assertEqual(str(uuid.UUID(record["id"])), record["id"])
        self.assertEqual(record["step"], 5)
        self.assertIsNotNone(datetime.fromisoformat(record["timestamp"]).tzinfo)
        self.assertEqual(record["config_before"], {"lr": 0.1, "bs": 32})
        self.assertEqual(record["config_after"], {"lr": 0.05, "bs": 32})
        self.assertEqual(record["note"], "lower lr")
        self.assertEqual(record["git_info"], {"commit": "def456"})
        self.assertEqual(record["system_info"], HOST)

        self.assertEqual(resumed.log_metrics({"loss": 0.1}), 5)  # same run.db, next step
        time.sleep(0.02)
        resumed.finish()
        meta = strict_json(run.dir / "meta.json")
        self.assertEqual(meta["status"], "completed")
        self.assertGreater(meta["duration_seconds"], first_duration + 0.015)  # sessions add up

        # Second continuation, found by directory; no new config keeps the current one.
        again = Run.resume(None, run.dir, note="more steps", git_info=NO_GIT,
                           system_info=HOST)
        again.finish()
        records = strict_json(run.dir / "continuations.json")
        self.assertEqual([r["step"] for r in records], [5, 6])
        self.assertEqual(records[1]["config_before"], {"lr": 0.05, "bs": 32})
        self.assertEqual(records[1]["config_after"], {"lr": 0.05, "bs": 32})
        self.assertNotIn("git_info", records[1])
        self.assertNotEqual(records[0]["id"], records[1]["id"])
        self.assertEqual([r[1] for r in rows(run.dir)], [0, 1, 2, 3, 4, 5])

    def test_resume_of_a_run_without_samples_starts_at_zero(self):
        run = self.new_run()
        run.finish()
        resumed = Run.resume(self.logdir, run.id.upper(), git_info=NO_GIT, system_info=HOST)
        resumed.finish()
        self.assertEqual(strict_json(run.dir / "continuations.json")[0]["step"], 0)

    def test_unknown_run(self):
        self.new_run().finish()
        with self.assertRaises(FileNotFoundError):
            Run.resume(self.logdir, str(uuid.uuid4()), git_info=NO_GIT, system_info=HOST)


class DefaultLogdirTest(unittest.TestCase):
    def test_rule(self):
        home = Path.home()
        cases = [
            ({}, home / ".zephyrloom" / "logs"),
            ({"LOCALAPPDATA": ""}, home / ".zephyrloom" / "logs"),
            ({"LOCALAPPDATA": "/data/Local"}, Path("/data/Local/zephyrloom/logs")),
            ({"LOCALAPPDATA": "/data/Local", "ZEPHYRLOOM_LOGDIR": "/elsewhere"},
             Path("/elsewhere")),
            ({"LOCALAPPDATA": "/data/Local", "ZEPHYRLOOM_LOGDIR": ""},
             Path("/data/Local/zephyrloom/logs")),
            ({"ZEPHYRLOOM_LOGDIR": "~/logs"}, home / "logs"),
        ]
        for env, expected in cases:
            with self.subTest(env=env):
                self.assertEqual(default_logdir(env), expected)

    def test_run_without_logdir_uses_the_environment(self):
        tmp = Path(tempfile.mkdtemp(prefix="zl-env-"))
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        env = {k: v for k, v in os.environ.items() if k != "ZEPHYRLOOM_LOGDIR"}
        env["LOCALAPPDATA"] = str(tmp)
        with mock.patch.dict(os.environ, env, clear=True):
            run = Run(project="p", git_info=NO_GIT, system_info=HOST)
        run.finish()
        self.assertEqual(run.dir.parent, tmp / "zephyrloom" / "logs" / "p")
        self.assertTrue((run.dir / "meta.json").is_file())


if __name__ == "__main__":
    unittest.main()
