"""bench/gen_bench_data.py, on small sizes: files, no index, reruns that keep finished runs."""

import json
import shutil
import sqlite3
import sys
import tempfile
import unittest
from contextlib import redirect_stdout
from io import StringIO
from pathlib import Path
from unittest import mock

REPO = Path(__file__).resolve().parents[2]
# Imported by module name (not loaded from a file path) so that worker processes can find its functions.
sys.path.insert(0, str(REPO / "bench"))
import gen_bench_data as gen  # noqa: E402


def query(run_dir, sql):
    db = sqlite3.connect(f"file:{run_dir / 'run.db'}?mode=ro", uri=True)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


class GenBenchDataTest(unittest.TestCase):
    def setUp(self):
        self.out = Path(tempfile.mkdtemp(prefix="zl-bench-"))
        self.addCleanup(shutil.rmtree, self.out, ignore_errors=True)

    def generate(self):
        sizes = {"SMALL_RUNS": 3, "SMALL_STEPS": 40, "BIG_STEPS": 120}
        with mock.patch.multiple(gen, **sizes), redirect_stdout(StringIO()) as printed:
            self.assertEqual(gen.main(["--out", str(self.out)]), 0)
        return printed.getvalue()

    def test_layout_and_rows(self):
        printed = self.generate()
        big = self.out / "bench-big" / "run-big"
        big_id = json.loads((big / "meta.json").read_text())["id"]
        self.assertEqual((self.out / "bench-big-run-id.txt").read_text().strip(), big_id)
        self.assertIn(big_id, printed)
        self.assertEqual(sorted(p.name for p in (self.out / "bench").iterdir()),
                         ["run-000", "run-001", "run-002"])
        for run_dir, steps in [(big, 120), (self.out / "bench" / "run-001", 40)]:
            with self.subTest(run=run_dir.name):
                self.assertEqual(sorted(p.name for p in run_dir.iterdir()),
                                 ["config.json", "meta.json", "run.db"])
                meta = json.loads((run_dir / "meta.json").read_text())
                self.assertEqual((meta["project"], meta["status"]),
                                 (run_dir.parent.name, "completed"))
                self.assertEqual(query(run_dir, "SELECT COUNT(*) FROM sqlite_master "
                                                "WHERE type = 'index'"), [(0,)])
                counts = query(run_dir, "SELECT name, COUNT(*), MIN(step), MAX(step), "
                                        "typeof(value) FROM metrics GROUP BY name")
                self.assertEqual(len(counts), 10)
                self.assertTrue(any("/" in name for name, *_ in counts))
                for name, count, low, high, kind in counts:
                    self.assertEqual((count, low, high, kind), (steps, 0, steps - 1, "real"))

    def test_rerun_keeps_complete_runs_and_rebuilds_damaged_ones(self):
        self.generate()
        ids = {p: json.loads((p / "meta.json").read_text())["id"]
               for p in self.out.glob("*/run-*")}
        damaged = self.out / "bench" / "run-002"
        db = sqlite3.connect(damaged / "run.db")
        db.execute("DELETE FROM metrics WHERE step = 0")
        db.commit()
        db.close()
        self.generate()
        for run_dir, old_id in ids.items():
            new_id = json.loads((run_dir / "meta.json").read_text())["id"]
            with self.subTest(run=run_dir.name):
                self.assertEqual(new_id == old_id, run_dir != damaged)
        self.assertEqual(query(damaged, "SELECT COUNT(*) FROM metrics"), [(400,)])


if __name__ == "__main__":
    unittest.main()
