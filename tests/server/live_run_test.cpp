// Reading a run while training writes it: the Python writer package appends to run.db (WAL)
// while several clients query the same run at once.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "server/server_fixture.hpp"
#include "support/background_process.hpp"
#include "support/temp_dir.hpp"

namespace zl::test {
namespace {

using namespace std::chrono_literals;

// The writer logs steps 0 to kSteps-1, so each reader must end with exactly kSteps loss points,
// and the final latest loss is 1.0 / kSteps (step 1499 gives 1.0 / 1500).
constexpr int kSteps = 1500;

// The run id is printed and flushed before any metric is logged, so the test can start its readers
// while logging is still going on; argv[1] is the log directory and argv[2] the step count.
const char* kWriter = R"(
import sys, time
from zephyrloom import Run
with Run(project="live", name="writer", logdir=sys.argv[1], git_info={}, system_info={}) as run:
    print(run.id, flush=True)
    for i in range(int(sys.argv[2])):
        run.log_metrics({"loss": 1.0 / (i + 1), "acc": i / 1000.0}, step=i)
        time.sleep(0.001)
)";

TEST(LiveRun, ConcurrentReadersWhileTheWriterAppends) {
  TempDir dir;
  const std::string logdir = dir / "logs";
  RunningServer s(logdir);
  writeFile(dir / "writer.py", kWriter);
  BackgroundProcess writer(ZL_PYTHON, {dir / "writer.py", logdir, std::to_string(kSteps)},
                           {{"PYTHONPATH", std::string(ZL_SOURCE_DIR) + "/python"}});
  std::string id;
  // Polls for about 10 s (1000 tries, 10 ms apart) and takes the first 36 characters of the
  // writer's stdout as the run id.
  for (int i = 0; i < 1000 && id.size() < 36; i++) {
    std::this_thread::sleep_for(10ms);
    id = writer.stdoutText().substr(0, 36);
  }
  ASSERT_EQ(id.size(), 36u) << writer.stderrText();

  std::atomic<bool> writerDone{false};
  std::atomic<int> failures{0}, requests{0};
  // Even-numbered readers keep one connection alive and odd ones do not, so both ways of
  // connecting run at the same time.
  auto reader = [&](int which) {
    auto c = s.client();
    c.set_keep_alive(which % 2 == 0);
    size_t seen = 0;
    bool last = false;
    while (!last) {
      // The flag is read before the four requests, so the final pass starts only after the writer
      // has exited and its `seen` covers every logged step.
      last = writerDone.load();
      // limit=0 lifts the cap and max_points=0 turns off thinning, so point i should be step i.
      auto series = c.Get("/api/v1/runs/" + id + "/metrics/loss?limit=0&max_points=0");
      auto latest = c.Get("/api/v1/runs/" + id + "/metrics/latest");
      auto run = c.Get("/api/v1/runs/" + id);
      auto runs = c.Get("/api/v1/projects/live/runs");
      requests += 4;
      if (!series || series->status != 200 || !latest || latest->status != 200 || !run || run->status != 200 ||
          !runs || runs->status != 200) {
        failures++;
        continue;
      }
      auto points = nlohmann::json::parse(series->body)["points"];
      // Samples only ever get added: a later answer never has fewer.
      if (points.size() < seen) failures++;
      seen = points.size();
      // Points come in step order with the values the writer logged.
      for (size_t i = 0; i < points.size(); i++) {
        // Each value is compared exactly with 1.0 / (i + 1), the same expression the writer logs.
        if (points[i]["step"] != static_cast<int>(i) || points[i]["value"] != 1.0 / (i + 1)) {
          failures++;
          break;
        }
      }
    }
    return seen;
  };
  std::vector<std::thread> readers;
  std::vector<size_t> finalCounts(6);
  // Each thread writes only its own slot of finalCounts, so the vector needs no lock.
  for (int i = 0; i < 6; i++) readers.emplace_back([&, i] { finalCounts[i] = reader(i); });
  // The flag is raised only after the writer has exited, and the writer gets up to 120 s to do so.
  EXPECT_EQ(writer.wait(120s), 0) << writer.stderrText();
  writerDone = true;
  for (auto& t : readers) t.join();

  EXPECT_EQ(failures.load(), 0) << "of " << requests.load() << " requests";
  for (size_t n : finalCounts) EXPECT_EQ(n, static_cast<size_t>(kSteps));
  auto latest = nlohmann::json::parse(s.client().Get("/api/v1/runs/" + id + "/metrics/latest")->body);
  EXPECT_EQ(latest["loss"], 1.0 / kSteps);
}

}  // namespace
}  // namespace zl::test
