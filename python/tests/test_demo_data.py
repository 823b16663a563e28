"""scripts/demo_data.py: the demo log directory has the variety the viewer is shown with."""

import json
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import uuid
from datetime import datetime
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DEMO = REPO / "scripts" / "demo_data.py"


def load_runs(logdir):
    """{(project, run name): (run directory, meta)} for every run under ``logdir``."""
    runs = {}
    for meta_path in sorted(Path(logdir).glob("*/*/meta.json")):
        meta = json.loads(meta_path.read_text(encoding="utf-8"))
        runs[(meta_path.parent.parent.name, meta["name"])] = (meta_path.parent, meta)
    return runs


def query(run_dir, sql, *args):
    db = sqlite3.connect(f"file:{run_dir / 'run.db'}?mode=ro", uri=True)
    try:
        return db.execute(sql, args).fetchall()
    finally:
        db.close()


def write_demo(logdir):
    return subprocess.run([sys.executable, str(DEMO), "--logdir", str(logdir),
                           "--live-seconds", "0"],
                          capture_output=True, text=True, timeout=120, check=True)


class DemoDataTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="zl-demo-"))
        began = time.monotonic()
        cls.output = write_demo(cls.tmp / "a").stdout
        cls.seconds = time.monotonic() - began
        cls.runs = load_runs(cls.tmp / "a")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_projects_and_statuses(self):
        projects = {project for project, _ in self.runs}
        self.assertLessEqual({"image-classifier", "language-model", "rl-agent"}, projects)
        statuses = [meta["status"] for _, meta in self.runs.values()]
        self.assertLessEqual({"completed", "failed", "aborted"}, set(statuses))
        self.assertNotIn("running", statuses)  # no live run without --live-seconds
        for (project, name), (_, meta) in self.runs.items():
            with self.subTest(run=f"{project}/{name}"):
                self.assertEqual(meta["status"] == "failed", bool(meta.get("error_message")))
                self.assertEqual(str(uuid.UUID(meta["id"])), meta["id"])
                self.assertTrue(meta["tags"])
                self.assertTrue(meta["git_info"]["commit"])
                self.assertLessEqual(datetime.fromisoformat(meta["started_at"]),
                                     datetime.fromisoformat(meta["ended_at"]))
        self.assertEqual(len({meta["id"] for _, meta in self.runs.values()}), len(self.runs))
        self.assertLess(self.seconds, 30)
        self.assertIn("resnet18-baseline", self.output)

    def test_start_times_spread_over_days(self):
        starts = sorted(datetime.fromisoformat(meta["started_at"])
                        for _, meta in self.runs.values())
        self.assertEqual(len(set(starts)), len(starts))
        self.assertGreater((starts[-1] - starts[0]).total_seconds(), 2 * 86400)

    def test_continued_run(self):
        continued = 0
        for (project, name), (run_dir, meta) in self.runs.items():
            path = run_dir / "continuations.json"
            if not path.exists():
                continue
            records = json.loads(path.read_text(encoding="utf-8"))
            for record in records:
                with self.subTest(run=f"{project}/{name}", step=record["step"]):
                    self.assertNotEqual(record["config_before"], record["config_after"])
                    self.assertTrue(record["note"])
                    self.assertTrue(record["git_info"]["commit"])
                    # The run has samples on both sides of the point where it was continued.
                    (before, after), = query(
                        run_dir, "SELECT SUM(step < ?), SUM(step >= ?) FROM metrics",
                        record["step"], record["step"])
                    self.assertGreater(before, 0)
                    self.assertGreater(after, 0)
                continued += 1
        self.assertGreaterEqual(continued, 1)

    def test_metrics(self):
        slash_names = set()
        for (project, name), (run_dir, meta) in self.runs.items():
            counts = dict(query(run_dir, "SELECT name, COUNT(*) FROM metrics GROUP BY name"))
            with self.subTest(run=f"{project}/{name}"):
                self.assertGreaterEqual(max(counts.values()), 300)
                self.assertLessEqual(max(counts.values()), 10000)
            slash_names |= {n for n in counts if "/" in n}
        self.assertTrue(slash_names)

    def test_curves_are_plausible(self):
        run_dir, _ = self.runs[("image-classifier", "resnet50-cosine")]
        loss = [v for (v,) in query(run_dir, "SELECT value FROM metrics "
                                    "WHERE name = 'train/loss' ORDER BY step")]
        acc = [v for (v,) in query(run_dir, "SELECT value FROM metrics "
                                   "WHERE name = 'val/acc' ORDER BY step")]
        tenth = len(loss) // 10
        self.assertLess(sum(loss[-tenth:]), 0.5 * sum(loss[:tenth]))  # loss falls
        self.assertGreater(acc[-1], acc[0] + 0.3)  # accuracy rises
        self.assertTrue(all(0.0 <= a <= 1.0 for a in acc))

    def test_values_are_reproducible(self):
        write_demo(self.tmp / "b")
        again = load_runs(self.tmp / "b")
        self.assertEqual(again.keys(), self.runs.keys())
        sql = "SELECT name, step, value FROM metrics ORDER BY rowid"
        for key, (run_dir, meta) in self.runs.items():
            other_dir, other_meta = again[key]
            with self.subTest(run=key):
                self.assertNotEqual(meta["id"], other_meta["id"])
                self.assertEqual(query(run_dir, sql), query(other_dir, sql))


class LiveRunTest(unittest.TestCase):
    def test_one_running_run_that_completes(self):
        logdir = Path(tempfile.mkdtemp(prefix="zl-live-"))
        self.addCleanup(shutil.rmtree, logdir, ignore_errors=True)
        proc = subprocess.Popen([sys.executable, str(DEMO), "--logdir", str(logdir),
                                 "--live-seconds", "2"],
                                stdout=subprocess.PIPE, text=True)
        try:
            for line in proc.stdout:  # the live phase announces itself
                if line.startswith("live:"):
                    break
            running = [(key, run_dir) for key, (run_dir, meta) in load_runs(logdir).items()
                       if meta["status"] == "running"]
            self.assertEqual([key[0] for key, _ in running], ["language-model"])
            run_dir = running[0][1]
            first = query(run_dir, "SELECT MAX(step) FROM metrics")[0][0]
            time.sleep(1.2)
            self.assertGreater(query(run_dir, "SELECT MAX(step) FROM metrics")[0][0], first)
        finally:
            proc.stdout.read()
            self.assertEqual(proc.wait(timeout=60), 0)
            proc.stdout.close()
        meta = json.loads((run_dir / "meta.json").read_text(encoding="utf-8"))
        self.assertEqual(meta["status"], "completed")


if __name__ == "__main__":
    unittest.main()
