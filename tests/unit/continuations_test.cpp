/*
 * Tests how storage reads a run's continuations.json. Records come back in file order, malformed
 * files fail with a fixed message prefix, and the run is looked up by the id text stored in its
 * meta.json. Before each test the fixture writes meta.json for run kId under p/r. read() writes
 * the given content as that run's continuations file, opens a fresh Storage on the temporary
 * directory and asks for the list of the given id, so each call sees the files as they stand at
 * that moment.
 */
#include <gtest/gtest.h>

#include "storage/storage.hpp"
#include "support/temp_dir.hpp"

namespace zl::storage {
namespace {

using test::TempDir;
using test::writeFile;

const std::string kId = "11111111-1111-4111-8111-111111111111";

class Continuations : public ::testing::Test {
 protected:
  void SetUp() override { test::writeMeta(tmp.path(), "p", "r", kId, "run", "running", ""); }
  Result<std::vector<domain::Continuation>> read(const std::string& content, const std::string& id = kId) {
    // Empty content writes no file, so the "" case below reads a run with no continuations file at
    // all.
    if (!content.empty()) writeFile(tmp / "p/r/continuations.json", content);
    auto store = std::move(*Storage::New(tmp.path()));
    return store->GetContinuations(Context::background(), id);
  }
  TempDir tmp;
};

// The expected output shows several rules. Member names match without regard to case ("ID").
// Non-hex characters in an id come out as zeros ("zzzz" becomes "0000"). An unreadable timestamp
// or a missing id gives a zero value. Unknown members and a null note are dropped. created_at
// repeats the timestamp.
TEST_F(Continuations, RecordsInFileOrderWithLenientIdAndTime) {
  auto list = read(R"([
    {"id": "22222222-2222-4222-8222-222222222222", "step": 500, "timestamp": "2024-01-02T03:04:05+01:00",
     "config_before": {"lr": 0.1}, "config_after": {"lr": 0.01}, "note": "lower lr",
     "git_info": {"commit": "abc1234"}, "unknown": [1]},
    {"ID": "33333333-3333-4333-8333-33333333zzzz", "step": 100, "timestamp": "yesterday"},
    {"step": 7, "note": null}])");
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 3u);
  // The records are written back through the domain serializer so a single string compare checks
  // every field.
  JsonWriter w;
  w.beginArray();
  for (const auto& c : *list) domain::writeJson(w, c);
  w.endArray();
  EXPECT_EQ(w.str(),
            R"([{"id":"22222222-2222-4222-8222-222222222222","run_id":"11111111-1111-4111-8111-111111111111",)"
            R"("step":500,"timestamp":"2024-01-02T03:04:05+01:00","config_before":{"lr":0.1},)"
            R"("config_after":{"lr":0.01},"note":"lower lr","git_info":{"commit":"abc1234"},)"
            R"("created_at":"2024-01-02T03:04:05+01:00"},)"
            R"({"id":"33333333-3333-4333-8333-333333330000","run_id":"11111111-1111-4111-8111-111111111111",)"
            R"("step":100,"timestamp":"0001-01-01T00:00:00Z","created_at":"0001-01-01T00:00:00Z"},)"
            R"({"id":"00000000-0000-0000-0000-000000000000","run_id":"11111111-1111-4111-8111-111111111111",)"
            R"("step":7,"timestamp":"0001-01-01T00:00:00Z","created_at":"0001-01-01T00:00:00Z"}])");
}

TEST_F(Continuations, EmptyAndFailingFiles) {
  // A missing file, an empty array and a JSON null all give an empty list rather than an error.
  for (const char* empty : {"", "[]", "null"}) {
    auto list = read(empty);
    ASSERT_TRUE(list) << empty;
    EXPECT_TRUE(list->empty()) << empty;
  }
  // A top-level object, a string step, a fractional step and truncated JSON all fail with the same
  // prefix.
  struct Case {
    const char* content;
    const char* prefix;
  } failures[] = {
      {R"({"step": 1})", "failed to parse continuations: "},
      {R"([{"step": "1"}])", "failed to parse continuations: "},
      {R"([{"step": 1.5}])", "failed to parse continuations: "},
      {"[", "failed to parse continuations: "},
  };
  for (const auto& f : failures) {
    auto list = read(f.content);
    ASSERT_FALSE(list) << f.content;
    EXPECT_TRUE(list.error().message().starts_with(f.prefix)) << list.error().message();
  }
}

TEST_F(Continuations, LookupUsesTheStoredIdText) {
  // The id differs from the stored one only by the case of its last letter, and it is not found,
  // so lookup compares the id text exactly.
  auto unknown = read("[]", "11111111-1111-4111-8111-11111111111A");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "run not found: 11111111-1111-4111-8111-11111111111A");
  // This run is found by its stored text "not-a-uuid", and only then is that text parsed as a
  // UUID, which fails on its 10 characters.
  test::writeMeta(tmp.path(), "p", "bad", "not-a-uuid", "run", "running", "");
  writeFile(tmp / "p/bad/continuations.json", "[]");
  auto bad = read("", "not-a-uuid");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid run ID: invalid UUID length: 10");
}

}  // namespace
}  // namespace zl::storage
