// The run-database cache: read-only, never creates files, one handle per identifier text,
// safe under concurrent use, and readable while a writer appends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "storage/storage.hpp"
#include "support/temp_dir.hpp"

namespace zl::storage {
namespace {

using test::TempDir;

const std::string kId = "11111111-1111-4111-8111-111111111111";

// Sixteen threads each run twenty rounds of a summary query and a series query on one store. All
// 320 rounds must see both rows, and the cache must end with a single database handle. Close
// empties the cache, and the next query opens a handle again.
TEST(RunDbCache, ManyThreadsAskingForANewRunEndWithOneHandle) {
  TempDir tmp;
  test::writeMeta(tmp.path(), "p", "r", kId, "run", "running", "");
  test::writeRunDb(tmp / "p/r/run.db", {{"loss", 0, 1, 100}, {"loss", 1, 0.5, 101}});
  auto store = std::move(*Storage::New(tmp.path()));
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; i++) {
    threads.emplace_back([&] {
      for (int k = 0; k < 20; k++) {
        auto s = store->GetMetricsSummary(Context::background(), kId);
        auto p = store->GetMetricSeries(Context::background(), kId, "loss", {});
        // p holds a result wrapping an optional list: p checks success and *p checks that a list
        // exists.
        if (s && s->TotalPoints == 2 && p && *p && (*p)->size() == 2) ok++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 16 * 20);
  EXPECT_EQ(store->cachedDatabaseCount(), 1u);

  store->Close();
  EXPECT_EQ(store->cachedDatabaseCount(), 0u);
  EXPECT_TRUE(store->GetMetricNames(Context::background(), kId));  // reopens after Close
  EXPECT_EQ(store->cachedDatabaseCount(), 1u);
}

// The stored identifier is upper-case. Database lookups compare the exact text, so only the stored
// spelling finds the metrics. GetRun accepts the lower-case canonical form and still fills
// LatestMetrics from the database.
TEST(RunDbCache, TheIdentifierTextIsTheKey) {
  TempDir tmp;
  const std::string upper = "AAAAAAAA-1111-4111-8111-111111111111";
  test::writeMeta(tmp.path(), "p", "r", upper, "run", "running", "");
  test::writeRunDb(tmp / "p/r/run.db", {{"m", 0, 1, 100}});
  auto store = std::move(*Storage::New(tmp.path()));
  EXPECT_TRUE(store->GetMetricNames(Context::background(), upper));
  EXPECT_FALSE(store->GetMetricNames(Context::background(), "aaaaaaaa-1111-4111-8111-111111111111"));
  // The run itself is found by its canonical text, and its latest values by the stored one.
  auto run = store->GetRun(Context::background(), "aaaaaaaa-1111-4111-8111-111111111111");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->LatestMetrics.size(), 1u);
}

// Three runs cover a database in WAL mode, one with a rollback journal, and one without run.db.
// Listing and querying must add no file, such as a journal or shared-memory file, to any run
// directory, both while the store is open and after it is destroyed. The missing database gives
// SQLite's open error rather than a new file.
TEST(RunDbCache, ReadingNeverCreatesFiles) {
  TempDir tmp;
  test::writeMeta(tmp.path(), "p", "wal", kId, "run", "running", "");
  test::writeRunDb(tmp / "p/wal/run.db", {{"m", 0, 1, 100}}, /*wal=*/true);
  test::writeMeta(tmp.path(), "p", "rollback", "22222222-2222-4222-8222-222222222222", "run", "running", "");
  test::writeRunDb(tmp / "p/rollback/run.db", {{"m", 0, 1, 100}});
  test::writeMeta(tmp.path(), "p", "nodb", "33333333-3333-4333-8333-333333333333", "run", "running", "");
  auto before = [&](const char* d) { return test::listDir(tmp / (std::string("p/") + d)); };
  auto walFiles = before("wal"), rollbackFiles = before("rollback"), nodbFiles = before("nodb");
  // The WAL baseline has no side files, so any file that appears later came from reading.
  ASSERT_EQ(walFiles, (std::vector<std::string>{"meta.json", "run.db"}));  // the writer closed cleanly

  {
    auto store = std::move(*Storage::New(tmp.path()));
    Context ctx = Context::background();
    EXPECT_TRUE(store->ListRuns(ctx, "p", {}));
    for (const char* id : {kId.c_str(), "22222222-2222-4222-8222-222222222222"}) {
      EXPECT_TRUE(store->GetMetricsSummary(ctx, id));
      EXPECT_TRUE(store->GetMetricSeries(ctx, id, "m", {}));
    }
    auto missing = store->GetMetricNames(ctx, "33333333-3333-4333-8333-333333333333");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "unable to open database file");
    EXPECT_EQ(before("wal"), walFiles);  // while open, too
  }
  EXPECT_EQ(before("wal"), walFiles);
  EXPECT_EQ(before("rollback"), rollbackFiles);
  EXPECT_EQ(before("nodb"), nodbFiles);
}

// The writer package appends in WAL mode while the store reads: every read sees a
// consistent, growing table.
TEST(RunDbCache, ReadsWhileTheWriterPackageAppends) {
  TempDir tmp;
  // Each of the 400 steps logs two metrics in one call, so a finished run has 800 points. The run
  // id is printed and flushed before any metric.
  std::string script =
      "import sys, time\n"
      "sys.path.insert(0, '" ZL_SOURCE_DIR "/python')\n"
      "from zephyrloom import Run\n"
      "with Run(project='p', name='live', logdir=sys.argv[1]) as run:\n"
      "    print(run.id, flush=True)\n"
      "    for i in range(400):\n"
      "        run.log_metrics({'loss': 1.0 / (i + 1), 'acc': i / 400}, step=i)\n"
      "        time.sleep(0.002)\n";
  test::writeFile(tmp / "writer.py", script);
  std::string logdir = tmp / "logs";
  std::string cmd = std::string(ZL_PYTHON) + " " + (tmp / "writer.py") + " " + logdir;
  FILE* writer = popen(cmd.c_str(), "r");
  ASSERT_NE(writer, nullptr);
  char idBuf[128] = {};
  // Blocks until the writer prints its run id, so the store is opened only after the run has
  // started.
  ASSERT_NE(fgets(idBuf, sizeof idBuf, writer), nullptr) << "writer package did not start";
  std::string id(idBuf);
  id.erase(id.find_last_not_of("\n") + 1);

  auto store = std::move(*Storage::New(logdir));
  int64_t lastCount = 0;
  int reads = 0;
  std::atomic<bool> done{false};
  // pclose waits for the writer process to exit, so done becomes true only after its last write,
  // while the main loop keeps reading.
  std::thread waiter([&] {
    pclose(writer);
    done = true;
  });
  // Reading goes on until the writer has exited and at least three summaries have succeeded.
  while (!done || reads < 3) {
    auto sum = store->GetMetricsSummary(Context::background(), id);
    if (!sum) {
      // Only before the first row is written may the table be missing.
      EXPECT_EQ(lastCount, 0) << sum.error().message();
      // A failed read does not count, so the loop retries until the table exists.
      continue;
    }
    reads++;
    EXPECT_GE(sum->TotalPoints, lastCount);
    // Both metrics of a step arrive together, so any committed state has an even total.
    EXPECT_EQ(sum->TotalPoints % 2, 0) << "a transaction was seen half-written";
    lastCount = sum->TotalPoints;
    auto series = store->GetMetricSeries(Context::background(), id, "loss", {});
    ASSERT_TRUE(series) << series.error().message();
  }
  waiter.join();
  auto final = store->GetMetricsSummary(Context::background(), id);
  ASSERT_TRUE(final);
  // 400 steps times two metrics.
  EXPECT_EQ(final->TotalPoints, 800);
  EXPECT_GT(reads, 3);
}

}  // namespace
}  // namespace zl::storage
