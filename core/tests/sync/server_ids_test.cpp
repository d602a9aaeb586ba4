// Server ids a portal may hand out oddly: one id for two different files (one record per file
// name, or one fixed id for every create) and an empty id. A file never takes an id another file
// holds, never sends content to an empty id, and nothing is pulled over a file because of either.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "e2e_fixture.h"
#include "store/local_store.h"
#include "support/tracked_entry.h"

namespace lantara::test::portal {
namespace {

const std::string kSharedText = "Server memberi id file yang sudah dipakai file lain: ";
const std::string kNoIdText = "Server tidak memberi id untuk file baru";

size_t count_lines(const std::string& log, const std::string& prefix) {
  size_t n = 0;
  for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) ++n;
  return n;
}

class ServerIds : public EngineTest {};

struct SharedIdCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, content
  bool one_record_per_name;  // else every create answers one fixed id
};

class SharedId : public ServerIds, public ::testing::WithParamInterface<SharedIdCase> {};

TEST_P(SharedId, SecondHolderFailsAndNoFileIsOverwritten) {
  const SharedIdCase& c = GetParam();
  if (c.one_record_per_name) {
    portal_.set_one_record_per_name(true);
  } else {
    const std::string fixed = portal_.add_file("tetap.txt", std::nullopt);
    portal_.script("POST", "/sync/files", ScriptedAnswer::json(201, portal_.file(fixed)->record()).always());
  }
  std::map<std::string, std::string> content;  // path -> content
  std::vector<std::string> paths;
  for (const auto& [rel, text] : c.files) {
    paths.push_back(file(rel, text));
    content[paths.back()] = text;
  }
  make_engine();
  sign_in();
  ::testing::internal::CaptureStderr();
  engine().bind_files(paths);
  drain();
  // Passes that link, pull and check again change nothing more.
  for (int i = 0; i < 3; ++i) {
    engine().reconcile_pass();
    drain();
  }
  const std::string log = ::testing::internal::GetCapturedStderr();

  for (const auto& [path, text] : content) EXPECT_EQ(read_file(path), text) << path;

  std::map<std::string, std::string> holder;  // server id -> path
  size_t failed = 0;
  for (const TrackedFile& f : engine().list_tracked()) {
    if (f.server_file_id) {
      EXPECT_EQ(f.state, kStateSynced) << f.path;
      EXPECT_TRUE(holder.emplace(*f.server_file_id, f.path).second) << "shared: " << *f.server_file_id;
      continue;
    }
    ++failed;
    EXPECT_EQ(f.state, kStateFailed) << f.path;
    ASSERT_TRUE(f.last_error) << f.path;
    EXPECT_EQ(f.last_error->rfind(kSharedText, 0), 0u) << *f.last_error;
    const std::string other = f.last_error->substr(kSharedText.size());
    EXPECT_TRUE(content.count(other) && other != f.path) << *f.last_error;
  }
  EXPECT_EQ(failed, paths.size() - holder.size());
  EXPECT_GE(failed, 1u);
  // One line per refused file, not one per pass.
  EXPECT_EQ(count_lines(log, "[sync] id server "), failed) << log;

  // Each server file got content from its holder only, once, and holds it.
  std::map<std::string, size_t> puts;
  for (const RecordedRequest& r : portal_.requests("PUT", "/sync/files/*/content")) {
    const std::string id = r.path.substr(std::string("/api/v1/sync/files/").size(),
                                         r.path.size() - std::string("/api/v1/sync/files/").size() -
                                             std::string("/content").size());
    ASSERT_TRUE(holder.count(id)) << r.path;
    EXPECT_EQ(r.header("X-Content-SHA256"), sha256_hex_of(content[holder[id]])) << r.path;
    ++puts[id];
  }
  for (const auto& [id, path] : holder) {
    EXPECT_EQ(puts[id], 1u) << id;
    EXPECT_EQ(portal_.file(id)->content, content[path]) << id;
  }
  EXPECT_EQ(portal_.count("GET", "/sync/files/*/content"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    OddPortals, SharedId,
    ::testing::Values(
        SharedIdCase{"FixedIdForEveryCreate",
                     {{"doc00.txt", "isi doc00"}, {"doc01.txt", "isi doc01 lebih panjang"},
                      {"doc02.txt", "isi doc02"}, {"doc03.txt", "isi doc03"}},
                     false},
        SharedIdCase{"OneRecordPerName",
                     {{"laporan.txt", "laporan kantor"}, {"sub/laporan.txt", "laporan bagian"},
                      {"catatan.txt", "catatan"}},
                     true}),
    [](const ::testing::TestParamInfo<SharedIdCase>& i) { return std::string(i.param.name); });

TEST_F(ServerIds, AFileLinkedWhileItsCreateIsUnderWayStillRefusesAnIdAnotherFileHolds) {
  const std::string first = file("surat.txt", "surat kantor");
  const std::string second = file("nota.txt", "nota baru");
  make_engine();
  sign_in();
  const TrackedFile holder = bind_synced(first);
  ASSERT_EQ(holder.state, kStateSynced);
  const std::string held_id = *holder.server_file_id;

  // The next create answers the first file's id, and is held until the second file got linked
  // to a record of its path meanwhile.
  portal_.script("POST", "/sync/files", ScriptedAnswer::json(201, portal_.file(held_id)->record()));
  std::shared_ptr<Gate> creates = portal_.gate("POST", "/sync/files");
  const std::string linked_id = portal_.add_file("nota.txt", second, "nota lama di server");
  ::testing::internal::CaptureStderr();
  engine().bind_files({second});
  engine().dispatch_pass();
  ASSERT_TRUE(creates->wait_arrived(1));
  ASSERT_TRUE(engine().link_manifest());
  ASSERT_EQ(by_path(second)->server_file_id, linked_id);
  creates->open();
  engine().wait_uploads_idle();
  drain();
  engine().reconcile_pass();
  drain();
  ::testing::internal::GetCapturedStderr();

  // No content went into the first file's record, and nothing was pulled over either file.
  EXPECT_EQ(portal_.count("PUT", "/sync/files/" + held_id + "/content"), 1u);
  EXPECT_EQ(portal_.file(held_id)->content, "surat kantor");
  EXPECT_EQ(read_file(first), "surat kantor");
  EXPECT_EQ(read_file(second), "nota baru");
  EXPECT_EQ(by_path(first)->server_file_id, held_id);
  const TrackedFile f = *by_path(second);
  EXPECT_NE(f.server_file_id, held_id);
  EXPECT_EQ(f.state, kStateFailed);
  EXPECT_EQ(f.last_error, kSharedText + first);
  EXPECT_EQ(portal_.count("GET", "/sync/files/*/content"), 0u);
}

TEST_F(ServerIds, ManifestRecordWithAnEmptyIdIsNotLinked) {
  const std::string path = file("rekap.txt", "isi rekap");
  nlohmann::json rec = {{"id", ""},
                        {"client_path", path},
                        {"content_sha256", sha256_hex_of("isi rekap")},
                        {"rev", 3}};
  portal_.script("GET", "/sync/manifest", ScriptedAnswer::json(200, {{"items", nlohmann::json::array({rec})}}).always());
  make_engine();
  sign_in();
  engine().bind_files({path});
  ASSERT_TRUE(engine().link_manifest());
  drain();
  engine().reconcile_pass();
  drain();
  const TrackedFile f = *by_path(path);
  EXPECT_EQ(f.state, kStateSynced);
  ASSERT_TRUE(f.server_file_id);
  ASSERT_FALSE(f.server_file_id->empty());
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 1u);
  EXPECT_EQ(portal_.count("PUT", "/sync/files/" + *f.server_file_id + "/content"), 1u);
  EXPECT_EQ(portal_.count("PUT", "**"), 1u);
  EXPECT_EQ(portal_.file(*f.server_file_id)->content, "isi rekap");
  EXPECT_EQ(read_file(path), "isi rekap");
}

TEST_F(ServerIds, CreateAnsweredWithAnEmptyIdRetriesWithGrowingDelaysThenFails) {
  auto clock = std::make_shared<FakeClock>();
  portal_.script("POST", "/sync/files",
                 ScriptedAnswer::json(201, {{"id", ""}, {"logical_name", "surat.txt"}}).always());
  const std::string path = file("surat.txt", "isi surat");
  make_engine(clock);
  sign_in();
  engine().bind_files({path});
  drain();
  for (uint32_t attempt = 1; attempt <= 3; ++attempt) {
    const TrackedFile f = *by_path(path);
    EXPECT_EQ(portal_.count("POST", "/sync/files"), attempt);
    EXPECT_EQ(f.state, kStateWaiting);
    EXPECT_EQ(f.last_error, kNoIdText);
    EXPECT_EQ(f.attempts, attempt);
    EXPECT_FALSE(f.server_file_id);
    const int64_t delay = f.next_retry_at - clock->now_ms();
    EXPECT_EQ(delay, int64_t{2000} << attempt);
    // Not before its time...
    clock->advance(delay - 1);
    drain();
    EXPECT_EQ(portal_.count("POST", "/sync/files"), attempt);
    // ...and then once.
    clock->advance(1);
    drain();
  }
  const TrackedFile f = *by_path(path);
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 4u);
  EXPECT_EQ(f.state, kStateFailed);
  EXPECT_EQ(f.last_error, kNoIdText);
  EXPECT_FALSE(f.server_file_id);
  // Final: no more creates, however long we wait and however often the files are looked at.
  clock->advance(3600 * 1000);
  engine().reconcile_pass();
  drain();
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 4u);
  EXPECT_EQ(portal_.count("PUT", "**"), 0u);
  EXPECT_EQ(read_file(path), "isi surat");
}

TEST_F(ServerIds, OlderLocalJsonWithEmptyAndSharedIdsLoads) {
  const std::string a = file("a/laporan.txt", "laporan A");
  const std::string b = file("b/laporan.txt", "laporan B");
  const std::string c = file("c.txt", "isi C");
  const std::string shared = portal_.add_file("laporan.txt", a, "laporan A");
  auto synced = [&](const std::string& path, const std::string& id, const std::string& state) {
    TrackedFile f = tracked_entry_from_disk(path, state, "2026-01-01T00:00:00+00:00");
    f.server_file_id = id;
    f.synced_hash = f.content_hash;
    f.server_rev = 1;
    return f;
  };
  LocalDb db;
  SessionData s;
  s.access_token = "tok-1";
  s.refresh_token = "ref-1";
  db.session = s;
  db.tracked = {synced(a, shared, kStateSynced), synced(b, shared, kStateSynced),
                synced(c, "", kStateSynced),
                // a failure entry of the first file's path: the same file, the same server file
                synced(a, shared, kStateFailed)};
  ASSERT_FALSE(save_local_to(home_.file("local.json"), db));

  auto check_loaded = [&] {
    const std::vector<TrackedFile> t = engine().list_tracked();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].server_file_id, shared);
    EXPECT_EQ(t[0].synced_hash, db.tracked[0].synced_hash);
    EXPECT_EQ(t[3].server_file_id, shared);
    EXPECT_FALSE(t[1].server_file_id);
    EXPECT_FALSE(t[1].synced_hash);
    EXPECT_FALSE(t[2].server_file_id);
    EXPECT_FALSE(t[2].synced_hash);
  };
  make_engine();
  check_loaded();
  make_engine();  // what was read is what is stored
  check_loaded();

  // The files that lost the id get server files of their own; nothing is written over a file.
  for (const TrackedFile& f : engine().list_tracked()) engine().schedule(f.local_id, 0);
  drain();
  engine().reconcile_pass();
  drain();
  const std::vector<TrackedFile> t = engine().list_tracked();
  std::set<std::string> ids;
  for (size_t i : {0, 1, 2}) {
    EXPECT_EQ(t[i].state, kStateSynced) << t[i].path;
    ASSERT_TRUE(t[i].server_file_id) << t[i].path;
    ids.insert(*t[i].server_file_id);
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 2u);
  EXPECT_EQ(portal_.file(shared)->content, "laporan A");
  EXPECT_EQ(portal_.file(*t[1].server_file_id)->content, "laporan B");
  EXPECT_EQ(read_file(a), "laporan A");
  EXPECT_EQ(read_file(b), "laporan B");
  EXPECT_EQ(read_file(c), "isi C");
}

}  // namespace
}  // namespace lantara::test::portal
