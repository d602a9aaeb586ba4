// The engine's state on disk: every change is there when the call returns (local.json plus the
// journal), a checkpoint cut short at any step loses nothing, damage is reported, and a pull
// whose result was not recorded is recognised after a restart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine_kit.h"
#include "identity/sha256.h"
#include "store/local_journal.h"

namespace lantara::test {
namespace {

namespace fs = std::filesystem;

TrackedFile plain(const std::string& id, const std::string& path, uint32_t vs, uint64_t fi) {
  TrackedFile f;
  f.local_id = id;
  f.path = path;
  f.original_name = fs::path(path).filename().string();
  f.volume_serial = vs;
  f.file_index = fi;
  f.state = kStateWaiting;
  f.updated_at = "2026-01-01T00:00:00+00:00";
  return f;
}

// What the engine holds, as a restart would read it back.
LocalDb expected_after_restart(SyncEngine& e) {
  LocalDb db;
  db.session = e.session();
  db.tracked = e.list_tracked();
  db.binds = e.list_binds();
  for (auto& t : db.tracked)
    if (t.state == kStateUploading) t.state = kStateWaiting;
  return db;
}

// The state files as they are this instant, copied where a restart can read them: what the disk
// would hold if the process died now.
fs::path freeze(const fs::path& home, const fs::path& into) {
  fs::create_directories(into);
  for (const char* name : {"local.json", "local.journal", "local.json.tmp", "local.journal.tmp"}) {
    std::error_code ec;
    if (fs::exists(home / name)) fs::copy_file(home / name, into / name, fs::copy_options::overwrite_existing, ec);
  }
  return into / "local.json";
}

// freeze() while the engine keeps writing: a crash sees all files at one instant, a copy one
// after the other does not, so the copy is made again when a checkpoint replaced a file meanwhile
// (appends to the journal keep its identity and are what a crash may cut off).
fs::path freeze_at_one_instant(const fs::path& home, const fs::path& into) {
  auto identities = [&] {
    std::string out;
    for (const char* name : {"local.json", "local.journal", "local.json.tmp", "local.journal.tmp"}) {
      struct stat st {};
      out += ::stat((home / name).c_str(), &st) == 0 ? std::to_string(st.st_ino) : "-";
      out += ' ';
    }
    return out;
  };
  for (;;) {
    fs::remove_all(into);
    const std::string before = identities();
    const fs::path frozen = freeze(home, into);
    if (identities() == before) return frozen;
  }
}

// Changes of every kind, some of them many times, so that checkpoints happen in between.
void busy_history(SyncEngine& e, int rounds) {
  SessionData s;
  s.access_token = "akses-rahasia";
  s.refresh_token = "segar";
  e.set_session(s);
  for (int i = 0; i < rounds; ++i) {
    const std::string id = "f" + std::to_string(i);
    e.push_tracked(plain(id, "/d/" + id, 7, static_cast<uint64_t>(i)));
    e.upsert_bind("b" + std::to_string(i), "file", "/d/" + id, id);
    e.mark_uploading(id);
    e.update_tracked(id, [&](TrackedFile& f) {
      f.server_file_id = "srv-" + id;
      f.state = i % 3 ? kStateSynced : kStateUploading;
      f.synced_hash = std::string(64, 'a' + i % 6);
      return true;
    });
    e.set_bind_server_id("/d/" + id, "sb-" + id);
    // Found again by identity under a new local id: the old entry is replaced in place.
    if (i % 5 == 4) e.upsert_tracked(plain("moved-" + id, "/d/moved-" + id, 7, static_cast<uint64_t>(i - 1)));
  }
  s.access_token = "akses-baru";
  e.store_session(s);
}

TEST(EngineJournal, WhatARestartReadsIsTheStateBeforeTheCrash) {
  EngineKit k;
  auto o = k.options();
  o.timings.checkpoint_min_bytes = 4096;  // several checkpoints during the history
  k.make(std::move(o));
  busy_history(*k.engine, 60);
  // Bounded by twice the last checkpoint (the floor is 4 KiB here), plus the record that crossed it.
  EXPECT_LE(k.engine->journal_bytes(), std::max<uintmax_t>(4096, 2 * fs::file_size(k.db_path())) + 2048);
  const fs::path frozen = freeze(k.home.path(), k.home.root().path() / "crash");
  LoadedState back = load_state(frozen);
  EXPECT_EQ(back.db, expected_after_restart(*k.engine));
  EXPECT_FALSE(back.torn_tail);
  EXPECT_FALSE(back.problem);
  // Neither file ever holds a token in the clear.
  EXPECT_EQ(k.disk_bytes().find("akses-"), std::string::npos);
  // A new engine on the same files starts from that state, with local.json complete again.
  const LocalDb before = expected_after_restart(*k.engine);
  k.engine.reset();
  k.make();
  EXPECT_EQ(expected_after_restart(*k.engine), before);
  EXPECT_EQ(journal_record_bytes(k.journal_path()), 0u);
  EXPECT_EQ(load_local_from(k.db_path()), before);
}

TEST(EngineJournal, ACheckpointCutShortAtAnyStepLosesNothing) {
  for (const char* at : {"checkpoint:written", "checkpoint:renamed", "checkpoint:done"}) {
    SCOPED_TRACE(at);
    EngineKit k;
    auto o = k.options();
    std::optional<fs::path> frozen;
    std::optional<LocalDb> expected;
    const fs::path home = k.home.path();
    const fs::path crash = k.home.root().path() / "crash";
    o.on_step = [&, at](const char* step) {
      if (frozen || std::string(step) != at) return;
      frozen = freeze(home, crash);
    };
    k.make(std::move(o));
    busy_history(*k.engine, 12);
    expected = expected_after_restart(*k.engine);
    ASSERT_EQ(k.engine->checkpoint(), std::nullopt);
    ASSERT_TRUE(frozen);
    LoadedState back = load_state(*frozen);
    EXPECT_EQ(back.db, *expected);
    EXPECT_FALSE(back.problem);
  }
}

TEST(EngineJournal, DamageInTheMiddleIsReportedKeptAsideAndFoldedIn) {
  EngineKit k;
  k.make();
  k.engine->push_tracked(plain("a", "/d/a", 1, 1));
  k.engine->push_tracked(plain("b", "/d/b", 1, 2));
  k.engine->push_tracked(plain("c", "/d/c", 1, 3));
  k.engine.reset();  // stop() folds the journal into local.json: make one again by hand
  const std::string lines = frame_journal_record(R"({"t":[{"@":0,"state":"gagal"}]})") +
                            frame_journal_record(R"({"t":[{"@":1,"state":"gagal"}]})") +
                            frame_journal_record(R"({"t":[{"@":2,"state":"gagal"}]})");
  std::string damaged = lines;
  damaged[lines.find('\n') + 30] ^= 0x04;  // inside the second record
  write_file(k.journal_path(), damaged);

  testing::internal::CaptureStderr();
  k.make();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[sync] jurnal local.json rusak pada catatan ke-2"), std::string::npos) << log;
  EXPECT_EQ(k.engine->tracked_file("a")->state, kStateFailed);
  EXPECT_EQ(k.engine->tracked_file("b")->state, kStateWaiting);
  EXPECT_EQ(k.engine->tracked_file("c")->state, kStateWaiting);
  // Folded into local.json at once; the damaged file is kept for a person to look at.
  EXPECT_EQ(journal_record_bytes(k.journal_path()), 0u);
  EXPECT_EQ(load_local_from(k.db_path()).tracked[0].state, kStateFailed);
  bool kept = false;
  for (auto& e : fs::directory_iterator(k.home.path()))
    kept = kept || (e.path().filename().string().rfind("local.journal.corrupt-", 0) == 0 &&
                    read_file(e.path()) == damaged);
  EXPECT_TRUE(kept);
}

TEST(EngineJournal, AJournalOfAnotherLocalJsonIsKeptAsideAndNeverReplayed) {
  EngineKit k;
  k.make();
  k.engine->push_tracked(plain("a", "/d/a", 1, 1));
  k.engine->push_tracked(plain("b", "/d/b", 1, 2));
  k.engine.reset();
  const LocalDb before = load_local_from(k.db_path());
  // A journal written over some other local.json (restored from a copy, say): its positions
  // mean other entries here.
  const std::string other = journal_header_record({LocalFileBase::Kind::Read, sha256_hex("lain"), 4}) +
                            frame_journal_record(R"({"t":[{"@":1,"state":"gagal"}]})") +
                            std::string(512, '\0');
  write_file(k.journal_path(), other);

  testing::internal::CaptureStderr();
  k.make();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[sync] jurnal local.json tidak mengikuti local.json yang ada"), std::string::npos) << log;
  EXPECT_EQ(k.engine->list_tracked(), before.tracked);
  bool kept = false;
  for (auto& e : fs::directory_iterator(k.home.path()))
    kept = kept || (e.path().filename().string().rfind("local.journal.corrupt-", 0) == 0 &&
                    read_file(e.path()) == other);
  EXPECT_TRUE(kept);
  // The journal in place now names this local.json, and the next start has nothing to say.
  k.engine->update_tracked("a", [](TrackedFile& f) {
    f.state = kStateFailed;
    return true;
  });
  EXPECT_EQ(k.on_disk().tracked[0].state, kStateFailed);
  k.engine.reset();
  testing::internal::CaptureStderr();
  k.make();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("jurnal"), std::string::npos);
  EXPECT_EQ(k.engine->tracked_file("a")->state, kStateFailed);
  EXPECT_EQ(k.engine->tracked_file("b")->state, kStateWaiting);
}

TEST(EngineJournal, OlderStateFilesStillLoad) {
  for (bool with_journal : {false, true}) {
    SCOPED_TRACE(with_journal ? "appended journal without a first line" : "local.json alone");
    EngineKit k;
    LocalDb old;
    old.tracked = {plain("a", "/d/a", 1, 1), plain("b", "/d/b", 1, 2)};
    ASSERT_EQ(save_local_to(k.db_path(), old), std::nullopt);
    if (with_journal) write_file(k.journal_path(), frame_journal_record(R"({"t":[{"@":1,"state":"gagal"}]})"));

    k.make();
    EXPECT_EQ(k.engine->tracked_file("a")->state, kStateWaiting);
    EXPECT_EQ(k.engine->tracked_file("b")->state, with_journal ? kStateFailed : kStateWaiting);
    // From now on the journal is of the current form, naming the local.json it follows.
    k.engine->push_tracked(plain("c", "/d/c", 1, 3));
    const std::string journal = read_file(k.journal_path());
    EXPECT_EQ(journal.rfind(journal_header_record(load_state(k.db_path(), false).base), 0), 0u);
    EXPECT_EQ(k.on_disk().tracked.size(), 3u);
    EXPECT_EQ(k.on_disk().tracked[1].state, with_journal ? kStateFailed : kStateWaiting);
  }
}

TEST(EngineJournal, WhileTheEngineRunsEachChangeIsOnDiskWhenItsCallReturns) {
  // A started engine writes its journal on a thread of its own: callers on many threads still
  // find their change on disk the moment the call returns.
  EngineKit k;
  auto o = k.options();
  o.timings.checkpoint_min_bytes = 16384;  // checkpoints by that thread as well
  k.make(std::move(o));
  k.engine->start();
  constexpr int kThreads = 4, kEach = 40;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
      k.engine->push_tracked(plain(id, "/d/" + id, 3, static_cast<uint64_t>(t * 1000 + i)));
    }
  std::atomic<int> missing{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        const std::string server_id = "srv-" + id;
        k.engine->update_tracked(id, [&](TrackedFile& f) {
          f.server_file_id = server_id;
          return true;
        });
        // What the disk holds right now, others' writes under way included.
        const fs::path frozen =
            freeze_at_one_instant(k.home.path(), k.home.root().path() / ("now-" + id));
        const LoadedState back = load_state(frozen);
        const auto it = std::find_if(back.db.tracked.begin(), back.db.tracked.end(),
                                     [&](const TrackedFile& f) { return f.local_id == id; });
        if (it == back.db.tracked.end() || it->server_file_id != server_id) ++missing;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(missing.load(), 0);
  // The stop ends that thread after its last record (the engine's own checks may still be
  // making some) and folds everything into local.json.
  k.engine->stop();
  EXPECT_EQ(journal_record_bytes(k.journal_path()), 0u);
  EXPECT_EQ(load_local_from(k.db_path()), expected_after_restart(*k.engine));
}

TEST(EngineJournal, AChangeFinishedAfterTheStopGoesIntoLocalJsonItself) {
  EngineKit k;
  k.make();
  k.engine->push_tracked(plain("a", "/d/a", 1, 1));
  k.engine->stop();
  EXPECT_EQ(journal_record_bytes(k.journal_path()), 0u);
  // A caller's thread still finishing its work (the last group of a bind) after the stop: the
  // process may end at any moment, and local.json alone must hold everything.
  k.engine->push_tracked(plain("b", "/d/b", 1, 2));
  k.engine->update_tracked("a", [](TrackedFile& f) {
    f.state = kStateFailed;
    return true;
  });
  EXPECT_EQ(journal_record_bytes(k.journal_path()), 0u);
  const LocalDb alone = load_local_from(k.db_path());
  ASSERT_EQ(alone.tracked.size(), 2u);
  EXPECT_EQ(alone.tracked[0].state, kStateFailed);
  EXPECT_EQ(alone.tracked[1].local_id, "b");
  EXPECT_FALSE(load_state(k.db_path(), false).problem);
}

TEST(EngineJournal, APullThatLandedWithoutItsResultIsSyncedAfterARestart) {
  for (bool landed : {true, false}) {
    SCOPED_TRACE(landed ? "landed" : "not renamed");
    EngineKit k;
    k.make();
    const std::string path = k.write("laporan.txt", "versi lama");
    TrackedFile f = k.entry_for(path, kStateSynced, true);
    k.engine->upsert_tracked(f);
    k.engine.reset();
    const std::string pulled = "versi baru dari server";
    const std::string pulled_hash = sha256_hex(pulled);
    // Killed after the intent and (when landed) the rename, before the result.
    write_file(k.journal_path(), journal_pull_record(PullIntent{f.local_id, pulled_hash, 7}));
    if (landed) write_file(path, pulled);

    k.make();
    const TrackedFile now = *k.engine->tracked_file(f.local_id);
    if (landed) {
      EXPECT_EQ(now.content_hash, pulled_hash);
      EXPECT_EQ(now.synced_hash, pulled_hash);
      EXPECT_EQ(now.server_rev, 7);
      EXPECT_EQ(now.state, kStateSynced);
    } else {
      EXPECT_EQ(now, f);
    }
    EXPECT_EQ(journal_record_bytes(k.journal_path()), 0u);  // the pull is settled for good
    // The forced check of the start then finds nothing to upload.
    k.engine->check_file(f.local_id);
    EXPECT_EQ(k.engine->tracked_file(f.local_id)->state, kStateSynced);
  }
}

TEST(EngineJournal, AChangeThatCannotBeStoredIsCaughtUpByTheNextCheckpoint) {
  EngineKit k;
  k.make();
  k.engine->push_tracked(plain("a", "/d/a", 1, 1));
  SessionData s;
  s.access_token = "akses";
  {
    // No token key can be had: the session's record cannot be written (and never in the clear).
    const fs::path blocker = k.home.root().write("bukan-folder", "x");
    ScopedEnv no_key("XDG_CONFIG_HOME", blocker.string());
    testing::internal::CaptureStderr();
    k.engine->set_session(s);
    k.engine->push_tracked(plain("b", "/d/b", 1, 2));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[sync] simpan local.json gagal: kunci token tidak tersedia"), std::string::npos) << log;
    EXPECT_EQ(k.disk_bytes().find("akses"), std::string::npos);
  }
  // With the key back, the next change writes the whole state: nothing made meanwhile is lost.
  k.engine->push_tracked(plain("c", "/d/c", 1, 3));
  const LocalDb stored = k.on_disk();
  EXPECT_EQ(stored.session, std::optional<SessionData>(s));
  ASSERT_EQ(stored.tracked.size(), 3u);
  EXPECT_EQ(stored.tracked[1].local_id, "b");
  EXPECT_EQ(journal_record_bytes(k.journal_path()), 0u);
}

}  // namespace
}  // namespace lantara::test
