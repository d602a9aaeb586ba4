#include <gtest/gtest.h>

#include <map>

#include "e2e_fixture.h"

namespace lantara::test::portal {
namespace {

struct Kept {
  std::optional<std::string> server_file_id;
  std::optional<std::string> synced_hash;
  std::string state;
  bool operator==(const Kept&) const = default;
};

std::map<std::string, Kept> snapshot(SyncEngine& e) {
  std::map<std::string, Kept> out;
  for (const TrackedFile& f : e.list_tracked())
    out[f.local_id] = {f.server_file_id, f.synced_hash, f.state};
  return out;
}

bool all_synced(SyncEngine& e, size_t n) {
  const auto list = e.list_tracked();
  if (list.size() != n) return false;
  for (const TrackedFile& f : list)
    if (f.state != kStateSynced) return false;
  return true;
}

class EndToEnd : public EngineTest {};

TEST_F(EndToEnd, BindEditRestartKeepsStateAndSendsNothingTwice) {
  const std::string folder = files_.path().string() + "/kantor";
  const std::string a = file("kantor/anggaran.xlsx", "anggaran 2026");
  file("kantor/surat/undangan.docx", "undangan rapat");
  file("kantor/catatan.md", "# catatan");

  make_engine();
  sign_in();
  engine().start();
  engine().bind_folder(folder);
  ASSERT_TRUE(eventually_within([&] { return all_synced(engine(), 3); }));
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 3u);

  // An edit travels through the watcher, the check and the dispatcher to the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  write_file(a, "anggaran 2026, revisi");
  const std::string edited = sha256_hex_of("anggaran 2026, revisi");
  ASSERT_TRUE(eventually_within([&] {
    for (const RecordedRequest& r : portal_.requests("PUT", "/sync/files/*/content"))
      if (r.header("X-Content-SHA256") == edited) return true;
    return false;
  }));
  ASSERT_TRUE(eventually_within([&] { return by_path(a) && by_path(a)->synced_hash == edited; }));
  ASSERT_TRUE(eventually_within([&] { return all_synced(engine(), 3); }));
  const std::string server_id = *by_path(a)->server_file_id;
  EXPECT_EQ(portal_.file(server_id)->content, "anggaran 2026, revisi");

  const auto before = snapshot(engine());
  engine().stop();
  portal_.clear_journal();

  // A new engine on the same data home: the session, binds and tracked files come back from
  // local.json; every file is hashed again, and nothing whose content is unchanged is sent.
  make_engine();
  EXPECT_EQ(engine().session()->access_token, "tok-1");
  EXPECT_EQ(engine().list_binds().size(), 4u);
  engine().start();
  ASSERT_TRUE(eventually_within([&] { return portal_.count("GET", "/sync/manifest") >= 2; }));
  ASSERT_TRUE(eventually_within([&] { return all_synced(engine(), 3); }));
  EXPECT_EQ(snapshot(engine()), before);
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 0u);
  EXPECT_EQ(portal_.count("PUT", "/sync/files/*/content"), 0u);
  EXPECT_EQ(portal_.count("PATCH", "/sync/files/*"), 0u);
  EXPECT_EQ(portal_.count("POST", "/sync/binds"), 0u);
}

TEST_F(EndToEnd, UploadCutOffByStopWaitsForTheNextRun) {
  const std::string a = file("besar.bin", std::string(64 * 1024, 'b'));
  make_engine();
  sign_in();
  auto gate = portal_.gate("PUT", "/sync/files/*/content");
  engine().start();
  engine().bind_files({a});
  ASSERT_TRUE(gate->wait_arrived(1));
  engine().stop();  // the held transfer is cancelled; stop() returns once the task has ended
  EXPECT_EQ(by_path(a)->state, kStateWaiting);
  EXPECT_FALSE(by_path(a)->last_error);
  gate->open();

  make_engine();
  EXPECT_EQ(by_path(a)->state, kStateWaiting);
  EXPECT_TRUE(by_path(a)->server_file_id);  // the id made before the stop is kept
  sign_in();
  engine().start();
  ASSERT_TRUE(eventually_within([&] { return by_path(a)->state == kStateSynced; }));
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 1u);
}

}  // namespace
}  // namespace lantara::test::portal
