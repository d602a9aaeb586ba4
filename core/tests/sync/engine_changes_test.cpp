/*
 * Drives the engine's calls that change tracked files, binds, session and online flag, then
 * compares the results with the engine's own lists, the bytes on disk and the listener's call
 * counts. Each test builds its own EngineKit, so the data home, fake clock and counters start
 * afresh. Nothing runs until make() creates the engine, so state the engine should find at startup
 * has to be saved before that call. A change reaches the journal first, and stop() folds it into
 * local.json, which is why tests that read local.json directly stop the engine beforehand.
 */
#include <thread>

#include "engine_kit.h"

namespace lantara {
namespace {

using test::EngineKit;
using test::read_file;

// Volume serial and file index together form the identity that upsert_tracked matches on. Tests
// that don't care about identity pass volume 0, which is never matched. Fields not set here keep
// their defaults, so the hashes and server fields start empty.
TrackedFile plain(const std::string& id, const std::string& path, uint32_t vs, uint64_t fi,
                  const std::string& state = kStateWaiting) {
  TrackedFile f;
  f.local_id = id;
  f.path = path;
  f.original_name = file_name_of(path);
  f.volume_serial = vs;
  f.file_index = fi;
  f.state = state;
  f.updated_at = "2026-01-01T00:00:00+00:00";
  return f;
}

// Pins the file byte for byte: key order, two-space indent, absent values written as null, and no
// newline after the last brace.
TEST(EngineChanges, LocalJsonAfterChangesInTheExactPrettyForm) {
  EngineKit k;
  k.make();
  k.engine->push_tracked(plain("t1", "/data/laporan.xlsx", 2049, 12));
  k.engine->upsert_bind("b1", "folder", "/data", std::string("data"));
  // The trailing slash makes no difference to the lookup: "/data/" finds the bind stored as
  // "/data", and the stored spelling stays as it was.
  k.engine->set_bind_server_id("/data/", "srv-b");
  // Moves the fake clock 1.5 s on, so the mark below stamps updated_at as 00:00:01.500 in place of
  // the 00:00:00 set by plain().
  k.clock->advance(1500);
  ASSERT_TRUE(k.engine->mark_uploading("t1"));
  k.engine->stop();  // the mark is written soon; stop() writes it now
  const std::string expected = R"({
  "session": null,
  "tracked": [
    {
      "local_id": "t1",
      "server_file_id": null,
      "path": "/data/laporan.xlsx",
      "original_name": "laporan.xlsx",
      "volume_serial": 2049,
      "file_index": 12,
      "content_hash": "",
      "size": 0,
      "mtime_ms": 0,
      "state": "mengunggah",
      "last_error": null,
      "updated_at": "2026-01-01T00:00:01.500+00:00",
      "synced_hash": null,
      "server_rev": null,
      "attempts": 0,
      "next_retry_at": 0,
      "last_synced_at": null,
      "user_id": null
    }
  ],
  "binds": [
    {
      "local_id": "b1",
      "server_bind_id": "srv-b",
      "kind": "folder",
      "path": "/data",
      "label": "data",
      "user_id": null
    }
  ],
  "sync_paused": false
})";
  EXPECT_EQ(read_file(k.db_path()), expected);
}

TEST(EngineChanges, MarkUploadingOnlyFromWaiting) {
  EngineKit k;
  k.make();
  // Each entry uses its state text as its local id, so the loop below can look an entry up and
  // compare its state with the same string.
  for (const char* s : {kStateUploading, kStateFailed, kStateSynced, kStateMissing, "Menunggu"}) {
    k.engine->push_tracked(plain(s, std::string("/d/") + s, 0, 0, s));
  }
  k.engine->push_tracked(plain("w", "/d/w", 0, 0, kStateWaiting));
  int calls = *k.tracked_calls;
  for (const char* s : {kStateUploading, kStateFailed, kStateSynced, kStateMissing, "Menunggu", "unknown"}) {
    EXPECT_FALSE(k.engine->mark_uploading(s)) << s;
    // "unknown" has no entry, so the lookup is empty and the fallback text stands in for its
    // state.
    EXPECT_EQ(k.engine->tracked_file(s) ? k.engine->tracked_file(s)->state : std::string("unknown"), s);
  }
  // The listener is told of each call all the same.
  EXPECT_EQ(*k.tracked_calls, calls + 6);
  EXPECT_TRUE(k.engine->mark_uploading("w"));
  // The call above already moved "w" to uploading, so a second claim on the same file is refused.
  EXPECT_FALSE(k.engine->mark_uploading("w"));
}

TEST(EngineChanges, SavesThatChangeNothingAreSkipped) {
  EngineKit k;
  k.make();
  k.engine->push_tracked(plain("s", "/d/s", 0, 0, kStateSynced));
  // Baseline after one real push; the three calls that follow must leave the journal at exactly
  // this size.
  const uintmax_t written = journal_record_bytes(k.journal_path());
  ASSERT_GT(written, 0u);
  EXPECT_FALSE(k.engine->mark_uploading("s"));
  // No bind has this path, so there is nothing to set and no bind is created.
  k.engine->set_bind_server_id("/nowhere", "x");
  k.engine->upsert_tracked(*k.engine->tracked_file("s"));  // identical entry
  EXPECT_EQ(journal_record_bytes(k.journal_path()), written);
  k.engine->set_bind_server_id("/nowhere", "x");
  // A real change must make the journal grow, which shows that the equal sizes above come from
  // skipped saves and not from a journal that stands still.
  k.engine->upsert_bind("b", "file", "/d/s", std::nullopt);
  EXPECT_GT(journal_record_bytes(k.journal_path()), written);
  EXPECT_EQ(k.on_disk().binds.size(), 1u);
}

// The lookup goes by local id first, then by identity when the volume is not 0, and appends when
// neither matches. A replaced entry keeps its position in the list.
TEST(EngineChanges, UpsertRules) {
  EngineKit k;
  k.make();
  k.engine->push_tracked(plain("a", "/d/a", 0, 7));
  // Unknown id, volume 0: appended even though another entry has volume 0 and index 7.
  k.engine->upsert_tracked(plain("b", "/d/b", 0, 7));
  ASSERT_EQ(k.engine->list_tracked().size(), 2u);
  k.engine->push_tracked(plain("c", "/d/c", 5, 9));
  // Unknown id with c's identity: replaces c, whose id disappears.
  k.engine->upsert_tracked(plain("d", "/d/moved-c", 5, 9));
  auto list = k.engine->list_tracked();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].local_id, "d");
  EXPECT_FALSE(k.engine->tracked_file("c"));
  // Same id: replaced in place, wherever its identity now points.
  auto a = plain("a", "/d/a2", 5, 9);
  k.engine->upsert_tracked(a);
  list = k.engine->list_tracked();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, "/d/a2");
  // "First in list order": a now shares d's identity and comes first.
  auto e = plain("e", "/d/e", 5, 9);
  // Identity (5, 9) now belongs to "a" at position 0 and "d" at position 2. Only the first is
  // replaced, so "d" survives and the size stays 3.
  k.engine->upsert_tracked(e);
  list = k.engine->list_tracked();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].local_id, "e");
  EXPECT_EQ(list[2].local_id, "d");
  // push never looks.
  k.engine->push_tracked(plain("e", "/d/e", 5, 9));
  EXPECT_EQ(k.engine->list_tracked().size(), 4u);
  EXPECT_EQ(k.engine->tracked_file("e")->path, "/d/e");
}

TEST(EngineChanges, BindsMatchExactPaths) {
  EngineKit k;
  k.make();
  k.engine->upsert_bind("b1", "folder", "/home/u/Data", std::string("Data"));
  k.engine->set_bind_server_id("/home/u/Data", "srv-1");
  // Same path with a trailing slash: replaced, server id kept, new spelling taken.
  k.engine->upsert_bind("b2", "folder", "/home/u/Data/", std::string("Data"));
  auto binds = k.engine->list_binds();
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_EQ(binds[0].local_id, "b2");
  EXPECT_EQ(binds[0].path, "/home/u/Data/");
  EXPECT_EQ(binds[0].server_bind_id, std::optional<std::string>("srv-1"));
  // Linux paths differ by case: another folder.
  k.engine->upsert_bind("b3", "folder", "/home/u/data", std::nullopt);
  // Differs from b3's path only in case, so it matches no bind and b3 stays without a server id.
  k.engine->set_bind_server_id("/HOME/u/data", "srv-x");
  binds = k.engine->list_binds();
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[1].server_bind_id, std::nullopt);
  EXPECT_EQ(k.engine->folder_bind_paths(), (std::vector<std::string>{"/home/u/Data/", "/home/u/data"}));
}

TEST(EngineChanges, StatusFlagsAndListener) {
  EngineKit k;
  k.make();
  // Seven entries but only six are counted: the last text equals none of the state constants and
  // falls into no counter.
  const char* states[] = {kStateWaiting, kStateWaiting, kStateUploading, kStateSynced,
                          kStateFailed,  kStateMissing, "MENUNGGU"};
  int i = 0;
  for (const char* s : states) k.engine->push_tracked(plain("id" + std::to_string(i++), "/d/x", 0, 0, s));
  auto st = k.engine->status();
  EXPECT_EQ(st.waiting_count, 2u);
  EXPECT_EQ(st.uploading_count, 1u);
  EXPECT_EQ(st.synced_count, 1u);
  EXPECT_EQ(st.failed_count, 1u);
  EXPECT_EQ(st.missing_count, 1u);
  EXPECT_TRUE(st.online);
  EXPECT_FALSE(st.paused);

  // Taken after the pushes, so only calls caused by set_online count. The engine starts online,
  // hence set_online(true) tells the listener nothing.
  int before = *k.status_calls;
  k.engine->set_online(true);
  EXPECT_EQ(*k.status_calls, before);
  k.engine->set_online(false);
  EXPECT_EQ(*k.status_calls, before + 1);
  EXPECT_FALSE(k.engine->status().online);
  k.engine->set_online(false);
  EXPECT_EQ(*k.status_calls, before + 1);
}

TEST(EngineChanges, SessionIsStoredAndClearedAndWakesTheDispatcher) {
  EngineKit k;
  k.make();
  SessionData s;
  s.access_token = "akses-rahasia";
  s.refresh_token = "segar-rahasia";
  k.engine->set_session(s);
  EXPECT_EQ(k.engine->session(), std::optional<SessionData>(s));
  EXPECT_TRUE(k.engine->dispatcher_notify().has_pending());
  // Covers local.json and the journal together. The tokens must not be readable in either, yet
  // on_disk() below must give back the same session.
  const std::string text = k.disk_bytes();
  EXPECT_EQ(text.find("akses-rahasia"), std::string::npos);
  EXPECT_EQ(text.find("segar-rahasia"), std::string::npos);
  EXPECT_EQ(k.on_disk().session, std::optional<SessionData>(s));
  k.engine->set_session(std::nullopt);
  EXPECT_FALSE(k.engine->session());
  EXPECT_FALSE(k.engine->auth_problem());
  EXPECT_EQ(k.on_disk().session, std::nullopt);
  k.engine->stop();
  EXPECT_NE(read_file(k.db_path()).find("\"session\": null"), std::string::npos);
}

TEST(EngineChanges, PausedComesFromTheFileAndUploadingBecomesWaiting) {
  EngineKit k;
  LocalDb db;
  db.sync_paused = true;
  db.tracked.push_back(plain("u", "/d/u", 3, 4, kStateUploading));
  // Must come before make(), because the engine reads its state when it is created. An upload
  // cannot outlive its process, so the entry comes back as waiting.
  ASSERT_FALSE(save_local(db));
  k.make();
  EXPECT_TRUE(k.engine->paused());
  EXPECT_TRUE(k.engine->status().paused);
  EXPECT_EQ(k.engine->tracked_file("u")->state, kStateWaiting);
}

TEST(EngineChanges, ConcurrentChangesAreAllOnDiskBeforeTheListenerHears) {
  EngineKit k;
  k.make();
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        k.engine->push_tracked(plain(id, "/d/" + id, 0, 0));
        // What this thread changed is on disk by now.
        const LocalDb db = k.on_disk();
        bool found = false;
        for (const auto& f : db.tracked) found = found || f.local_id == id;
        // A failed assertion leaves only this thread's lambda; its remaining pushes are then
        // missing from the totals checked after the join.
        ASSERT_TRUE(found) << id;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(k.on_disk().tracked.size(), static_cast<size_t>(kThreads * kEach));
  k.engine->stop();
  auto db = parse_local(read_file(k.db_path()));
  ASSERT_TRUE(db);
  EXPECT_EQ(db->tracked.size(), static_cast<size_t>(kThreads * kEach));
  // One listener call for each push, 4 × 25 = 100, with none merged or dropped between threads.
  EXPECT_EQ(*k.tracked_calls, kThreads * kEach);
}

TEST(EngineChanges, UpdateTrackedKeepsIndexesRight) {
  EngineKit k;
  k.make();
  k.engine->push_tracked(plain("a", "/d/a", 1, 1));
  // The callback's return value says whether it changed the entry. update_tracked passes a false
  // on, and also returns false for an unknown id.
  EXPECT_TRUE(k.engine->update_tracked("a", [](TrackedFile& f) {
    f.volume_serial = 2;
    f.file_index = 3;
    return true;
  }));
  EXPECT_FALSE(k.engine->update_tracked("a", [](TrackedFile&) { return false; }));
  EXPECT_FALSE(k.engine->update_tracked("zz", [](TrackedFile&) { return true; }));
  // The new identity is found, the old one is not.
  k.engine->upsert_tracked(plain("new", "/d/other", 2, 3));
  EXPECT_EQ(k.engine->list_tracked().size(), 1u);
  // Identity (1, 1) was given up by the update, so this entry is appended. A stale index would
  // replace an entry instead and leave the size at 1.
  k.engine->upsert_tracked(plain("new2", "/d/other", 1, 1));
  EXPECT_EQ(k.engine->list_tracked().size(), 2u);
}

}  // namespace
}  // namespace lantara
