// No file is created on the server before a manifest read of this run had the chance to link it:
// a slow or failing start-up manifest holds creates back; the reconcile pass links when start-up
// linking failed; a manifest that never answers gets uploads after the bounded wait.
#include <gtest/gtest.h>

#include <thread>

#include "e2e_fixture.h"
#include "support/tracked_entry.h"

namespace lantara::test::portal {
namespace {

class LinkBeforeCreate : public EngineTest {
 protected:
  // A file whose create reached the server in an earlier run, though its id never reached disk.
  TrackedFile created_before(const std::string& rel, const std::string& content) {
    const std::string path = file(rel, content);
    TrackedFile f = tracked_entry_from_disk(path, kStateWaiting, "2026-01-01T00:00:00+00:00");
    server_id_ = portal_.add_file(rel, path, "");  // a contentless server file
    make_engine();
    sign_in();
    engine().upsert_tracked(f);
    engine().stop();
    return f;
  }
  // Starts the engine with the start-up task linking meanwhile against the scripted manifest:
  // while that answer is still out, no create may be sent.
  void start_while_startup_links() {
    link_wait_ = std::chrono::seconds(30);
    make_engine();
    engine().start();
    std::thread startup([&] { engine().link_manifest(); });
    // While the manifest is unanswered the dispatcher passes every 100 ms: nothing is created.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(portal_.count("POST", "/sync/files"), 0u);
    startup.join();
  }
  std::string server_id_;
};

TEST_F(LinkBeforeCreate, ASlowThenFailingManifestCreatesNothingTwice) {
  const TrackedFile f = created_before("laporan.txt", "isi laporan");
  // The first manifest fails after 3 s, as a start-up read does against a portal under load;
  // the next ones answer.
  portal_.script("GET", "/sync/manifest",
                 [] {
                   ScriptedAnswer a = ScriptedAnswer::json(503, {{"error", "sibuk"}});
                   a.delay = std::chrono::milliseconds(3000);
                   return a;
                 }());
  start_while_startup_links();
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 0u);
  // The reconcile pass's own manifest read links, then the content goes to that server file.
  ASSERT_TRUE(eventually_within([&] {
    auto e = engine().tracked_file(f.local_id);
    return e && e->state == kStateSynced;
  }));
  EXPECT_EQ(engine().tracked_file(f.local_id)->server_file_id, server_id_);
  EXPECT_EQ(portal_.file(server_id_)->content, "isi laporan");
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 0u);
  EXPECT_EQ(portal_.files().size(), 1u);
}

TEST_F(LinkBeforeCreate, AManifestAnsweringAfterThreeSecondsLinksBeforeAnyCreate) {
  const TrackedFile f = created_before("rekap.txt", "isi rekap");
  nlohmann::json items = nlohmann::json::array();
  for (const FakeFile& sf : portal_.files()) items.push_back(sf.record());
  ScriptedAnswer slow = ScriptedAnswer::json(200, {{"items", items}});
  slow.delay = std::chrono::milliseconds(3000);
  portal_.script("GET", "/sync/manifest", slow);
  start_while_startup_links();
  ASSERT_TRUE(eventually_within([&] {
    auto e = engine().tracked_file(f.local_id);
    return e && e->state == kStateSynced;
  }));
  EXPECT_EQ(engine().tracked_file(f.local_id)->server_file_id, server_id_);
  EXPECT_EQ(portal_.file(server_id_)->content, "isi rekap");
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 0u);
  EXPECT_EQ(portal_.files().size(), 1u);
}

TEST_F(LinkBeforeCreate, AManifestThatNeverAnswersGetsUploadsAfterTheWait) {
  const TrackedFile f = created_before("baru.txt", "isi");
  portal_.script("GET", "/sync/manifest", ScriptedAnswer::json(500, {{"error", "rusak"}}).always());
  link_wait_ = std::chrono::milliseconds(1200);
  testing::internal::CaptureStderr();
  make_engine();
  engine().start();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(portal_.wait_for("POST", "/sync/files", 1, std::chrono::seconds(8)));
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(1100));
  ASSERT_TRUE(eventually_within([&] { return engine().tracked_file(f.local_id)->state == kStateSynced; }));
  engine().stop();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[sync] manifest server belum terbaca"), std::string::npos) << log;
}

}  // namespace
}  // namespace lantara::test::portal
