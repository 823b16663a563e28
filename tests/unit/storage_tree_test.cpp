// Listing projects and runs and finding runs by identifier, on real directory trees.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "storage/storage.hpp"
#include "support/temp_dir.hpp"

namespace zl::storage {
namespace {

using test::TempDir;
using test::writeFile;
using test::writeMeta;

const std::string kId1 = "11111111-1111-4111-8111-111111111111";
const std::string kId2 = "22222222-2222-4222-8222-222222222222";
const std::string kId3 = "33333333-3333-4333-8333-333333333333";

// Opens a store on dir and reports the error text if New fails.
std::unique_ptr<Storage> open(const std::string& dir) {
  auto s = Storage::New(dir);
  EXPECT_TRUE(s) << s.error().message();
  return std::move(*s);
}

// Sets both the access and modification time of path to t.
void setMtime(const std::string& path, time_t t) {
  struct utimbuf b{t, t};
  ASSERT_EQ(utime(path.c_str(), &b), 0) << path;
}

// An absent list gives an empty vector, the same as an empty one.
std::vector<std::string> names(const MaybeList<domain::Run>& runs) {
  std::vector<std::string> out;
  if (runs) {
    for (const auto& r : *runs) out.push_back(r.Name);
  }
  return out;
}

// New creates the missing parent directories, here ending with mode 0755. An empty tree lists no
// projects at all. Creating a logdir below a regular file fails with a prefixed message.
TEST(StorageTree, NewCreatesTheDirectoryAndEmptyTreesGiveNoList) {
  TempDir tmp;
  auto store = open(tmp / "a/b/logs");
  struct stat st{};
  ASSERT_EQ(stat((tmp / "a/b/logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  auto projects = store->ListProjects(Context::background());
  ASSERT_TRUE(projects);
  EXPECT_FALSE(*projects);  // no list, not an empty one

  writeFile(tmp / "file-in-logdir", "x");
  ASSERT_EQ(::mkdir((tmp / "notadir").c_str(), 0755), 0);
  writeFile(tmp / "notadir/plain", "x");
  auto blocked = Storage::New(tmp / "notadir/plain/sub");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message().starts_with("failed to create logdir: ")) << blocked.error().message();
}

// RunCount counts every sub-directory, hidden ones and ones without meta.json included, but not
// files, so new has 3. Hidden projects and projects without sub-directories are left out. Projects
// sort by the newest meta.json modification time rather than started_at, so new (2000000) comes
// before old (1000000) and bare, with zero time, comes last.
TEST(StorageTree, ProjectsCountSubdirectoriesAndSortByNewestMeta) {
  TempDir tmp;
  writeMeta(tmp.path(), "old", "r1", kId1, "a", "completed", "2024-01-01T00:00:00Z");
  writeMeta(tmp.path(), "new", "r1", kId2, "b", "completed", "2023-01-01T00:00:00Z");
  test::makeDirs(tmp / "new/.hidden-run");
  test::makeDirs(tmp / "new/no-meta");
  writeFile(tmp / "new/stray-file", "x");
  test::makeDirs(tmp / "bare/only-dir");        // listed: one sub-directory, zero time
  test::makeDirs(tmp / ".hidden-project/r");    // never listed
  test::makeDirs(tmp / "empty-project");        // no sub-directory: not listed
  setMtime(tmp / "old/r1/meta.json", 1000000);
  setMtime(tmp / "new/r1/meta.json", 2000000);

  auto store = open(tmp.path());
  auto projects = store->ListProjects(Context::background());
  ASSERT_TRUE(projects && *projects);
  ASSERT_EQ((*projects)->size(), 3u);
  const auto& p = **projects;
  EXPECT_EQ(p[0].Slug, "new");
  EXPECT_EQ(p[0].RunCount, 3);
  EXPECT_EQ(p[0].LastUpdated.unix, 2000000);
  EXPECT_EQ(p[1].Slug, "old");
  EXPECT_EQ(p[2].Slug, "bare");
  EXPECT_TRUE(p[2].LastUpdated.isZero());

  // bare has a sub-directory but no loadable run, so it gives no list, unlike the unknown slugs
  // below.
  auto bare = store->ListRuns(Context::background(), "bare", {});
  ASSERT_TRUE(bare);
  EXPECT_FALSE(*bare);  // directory exists, no loadable run: no list
}

TEST(StorageTree, ListRunsFiltersSortsAndPages) {
  TempDir tmp;
  writeMeta(tmp.path(), "p", "a", kId1, "beta", "running", "2024-01-02T00:00:00Z", R"("tags":["x","y"])");
  writeMeta(tmp.path(), "p", "b", kId2, "alpha", "completed", "2024-01-03T00:00:00+05:00", R"("tags":["x"])");
  writeMeta(tmp.path(), "p", "c", kId3, "gamma", "Running", "2024-01-01T00:00:00");  // no offset: zero time
  writeFile(tmp / "p/broken/meta.json", "{not json");
  auto store = open(tmp.path());
  Context ctx = Context::background();
  auto list = [&](ListRunsOptions o) {
    auto r = store->ListRuns(ctx, "p", o);
    EXPECT_TRUE(r);
    return names(*r);
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(list({}), (V{"alpha", "beta", "gamma"}));  // newest start first (offsets count); zero time last
  EXPECT_EQ(list({.OrderDir = "asc"}), (V{"gamma", "beta", "alpha"}));
  // A capitalised DESC is not taken as descending and sorts like asc.
  EXPECT_EQ(list({.OrderDir = "DESC"}), (V{"gamma", "beta", "alpha"}));
  // Without OrderDir the order is descending, here by name.
  EXPECT_EQ(list({.OrderBy = "name"}), (V{"gamma", "beta", "alpha"}));
  // Byte order puts the capitalised Running before completed and running.
  EXPECT_EQ(list({.OrderBy = "status", .OrderDir = "asc"}), (V{"gamma", "alpha", "beta"}));  // byte order
  EXPECT_EQ(list({.OrderBy = "created_at", .OrderDir = "asc"}), (V{"gamma", "beta", "alpha"}));
  // The status filter is case-sensitive, so gamma's Running is excluded.
  EXPECT_EQ(list({.Status = "running"}), (V{"beta"}));
  // Every requested tag must be present.
  EXPECT_EQ(list({.Tags = {"x"}}), (V{"alpha", "beta"}));
  EXPECT_EQ(list({.Tags = {"x", "y"}}), (V{"beta"}));
  EXPECT_EQ(list({.Limit = 2}), (V{"alpha", "beta"}));
  EXPECT_EQ(list({.Limit = 1, .Offset = 1}), (V{"beta"}));
  // An offset equal to the count is ignored and returns the whole list.
  EXPECT_EQ(list({.Offset = 3}), (V{"alpha", "beta", "gamma"}));  // offset not below the count: ignored

  // A filter that matches nothing gives no list.
  auto none = store->ListRuns(ctx, "p", {.Status = "failed"});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Unknown, empty, dot, dot-dot and nested slugs give an empty list, unlike the existing bare
  // project above.
  for (const char* slug : {"missing", "", ".", "..", "p/a"}) {
    auto r = store->ListRuns(ctx, slug, {});
    ASSERT_TRUE(r) << slug;
    ASSERT_TRUE(*r) << slug;  // an empty list, not "no list"
    EXPECT_TRUE((*r)->empty()) << slug;
  }
}

// GetRun searches hidden projects too and matches an identifier stored without dashes by its
// canonical form. An upper-case stored identifier is found only through the lower-case query; the
// upper-case query is not found.
TEST(StorageTree, GetRunComparesTheCanonicalIdAndSearchesHiddenProjects) {
  TempDir tmp;
  writeMeta(tmp.path(), ".hidden", "r", kId1, "hidden-run", "completed", "2024-01-01T00:00:00Z");
  writeMeta(tmp.path(), "p", "r", "2222222222224222822222222222222" "2", "bare-hex", "completed", "");
  writeMeta(tmp.path(), "q", "r", "33333333-3333-4333-8333-33333333333A", "upper", "completed", "");
  writeMeta(tmp.path(), "z1", "a", kId3, "first-dup", "completed", "");
  auto store = open(tmp.path());
  Context ctx = Context::background();
  EXPECT_EQ(store->GetRun(ctx, kId1)->Name, "hidden-run");
  EXPECT_EQ(store->GetRun(ctx, kId2)->Name, "bare-hex");
  EXPECT_EQ(store->GetRun(ctx, "33333333-3333-4333-8333-33333333333a")->Name, "upper");
  auto missing = store->GetRun(ctx, "33333333-3333-4333-8333-33333333333A");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "run not found: 33333333-3333-4333-8333-33333333333A");
}

// Here the id is found under its capitalised ID key, and the lower-case name wins over Name. A
// null tags value gives no tags, an empty error_message still counts as present, an unparsable
// ended_at string gives zero time, and unknown keys are ignored.
TEST(StorageTree, MetaFieldsKindsAndKeyMatching) {
  TempDir tmp;
  writeFile(tmp / "p/full/meta.json", R"({
    "ID": "11111111-1111-4111-8111-111111111111", "Name": "case-insensitive", "name": "exact",
    "status": "failed", "tags": null, "error_message": "", "duration_seconds": 12.5,
    "git_info": {"commit": "abc", "dirty": true}, "system_info": {"cpu_count": 8, "gpu_info": ["A100"]},
    "started_at": "2024-01-01T00:00:00Z", "ended_at": "garbage", "extra": {"ignored": [1]}})");
  writeFile(tmp / "p/full/config.json", R"({"lr": 0.001, "layers": [64, 64], "opt": {"name": "adam"}})");
  writeFile(tmp / "p/list-config/meta.json", R"({"id": "22222222-2222-4222-8222-222222222222"})");
  writeFile(tmp / "p/list-config/config.json", "[1, 2]");
  // Each of these makes the run unreadable.
  const char* bad[] = {R"("name": 5)", R"("tags": "x")", R"("system_info": {"cpu_count": 8.5})",
                       R"("git_info": {"dirty": "yes"})", R"("duration_seconds": "1")", R"("ended_at": 3)"};
  int i = 0;
  for (const char* member : bad) {
    writeFile(tmp / ("p/bad" + std::to_string(i++) + "/meta.json"),
              std::string(R"({"id": "33333333-3333-4333-8333-333333333333", )") + member + "}");
  }
  // A non-UUID id is dropped as well, so only full and list-config are listed.
  writeFile(tmp / "p/bad-id/meta.json", R"({"id": "not-a-uuid"})");

  auto store = open(tmp.path());
  auto runs = store->ListRuns(Context::background(), "p", {.OrderBy = "name", .OrderDir = "asc"});
  ASSERT_TRUE(runs && *runs);
  ASSERT_EQ((*runs)->size(), 2u);
  // Sorted by name ascending, the list-config run, which has no name, comes first.
  const domain::Run& full = (**runs)[1];
  EXPECT_EQ(full.Name, "exact");
  EXPECT_EQ(full.Status, "failed");
  EXPECT_TRUE(full.Tags.empty());
  ASSERT_TRUE(full.ErrorMessage);
  EXPECT_EQ(*full.ErrorMessage, "");
  EXPECT_EQ(full.DurationSeconds, 12.5);
  ASSERT_TRUE(full.GitInfo);
  EXPECT_TRUE(full.GitInfo->Dirty);
  ASSERT_TRUE(full.SystemInfo);
  EXPECT_EQ(full.SystemInfo->CPUCount, 8);
  ASSERT_TRUE(full.EndedAt);
  EXPECT_TRUE(full.EndedAt->isZero());
  // Config numbers are held as floating point, so 64 dumps as 64.0. An array config.json gives an
  // empty Config, as the next check shows.
  EXPECT_EQ(full.Config.dump(), R"({"layers":[64.0,64.0],"lr":0.001,"opt":{"name":"adam"}})");
  EXPECT_TRUE((**runs)[0].Config.empty());

  JsonWriter w;
  domain::writeJson(w, full);
  // The run is written with zero app and user ids, no tags member for the empty tags, gpu_info
  // before cpu_count, the zero ended_at in its RFC 3339 form, and created_at equal to started_at.
  // Each 64.0 is written back as 64.
  EXPECT_EQ(w.str(),
            R"({"id":"11111111-1111-4111-8111-111111111111","app_id":"00000000-0000-0000-0000-000000000000",)"
            R"("user_id":"00000000-0000-0000-0000-000000000000","name":"exact","status":"failed",)"
            R"("git_info":{"commit":"abc","dirty":true},"system_info":{"gpu_info":["A100"],"cpu_count":8},)"
            R"("config":{"layers":[64,64],"lr":0.001,"opt":{"name":"adam"}},"error_message":"",)"
            R"("started_at":"2024-01-01T00:00:00Z","ended_at":"0001-01-01T00:00:00Z","duration_seconds":12.5,)"
            R"("created_at":"2024-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace zl::storage
