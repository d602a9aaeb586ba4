/*
 * Pins down when a changed server file is pulled over a local one, how long a failed pull is held
 * back, and where its temporary file lies. The decision table starts from one unchanged synced
 * entry and varies the server record, the entry or the disk facts around it. Times and disk facts
 * are passed in as plain values, so the tests need no real clock, file or server. The backoff test
 * is one running sequence, in which later checks rest on the failures recorded before them.
 */
#include "sync/pull_rules.h"

#include <gtest/gtest.h>

namespace lantara {
namespace {

// Both hashes agree, and size and time equal the table's disk facts, so nothing has changed
// locally. A case that alters one field therefore tests that field alone.
TrackedFile synced() {
  TrackedFile f;
  f.local_id = "l1";
  f.server_file_id = "s1";
  f.path = "/data/a.txt";
  f.content_hash = "h1";
  f.synced_hash = "h1";
  f.size = 10;
  f.mtime_ms = 1000;
  f.state = "tersinkron";
  return f;
}

ServerFile server(std::string id, std::optional<std::string> hash) {
  ServerFile s;
  s.id = std::move(id);
  s.content_sha256 = std::move(hash);
  return s;
}

TEST(PullRules, DecisionTable) {
  const DiskFacts same{10, 1000};
  struct Case {
    const char* name;
    ServerFile sf;
    TrackedFile entry;
    std::optional<DiskFacts> disk;
    PullDecision want;
  };
  // Each call edits a fresh entry and returns it by value, so no case sees another's change.
  auto with = [](auto fn) {
    TrackedFile f = synced();
    fn(f);
    return f;
  };
  const Case cases[] = {
      {"server changed", server("s1", "h2"), synced(), same, PullDecision::Pull},
      {"server unchanged", server("s1", "h1"), synced(), same, PullDecision::Skip},
      {"no server hash", server("s1", std::nullopt), synced(), same, PullDecision::Skip},
      {"empty id", server("", "h2"), synced(), same, PullDecision::Skip},
      {"local size changed", server("s1", "h2"), synced(), DiskFacts{11, 1000},
       PullDecision::LocalChanged},
      {"local time changed", server("s1", "h2"), synced(), DiskFacts{10, 1001},
       PullDecision::LocalChanged},
      // Nothing changed on the server: the pass's own check notices the local change.
      {"local change, server unchanged", server("s1", "h1"), synced(), DiskFacts{11, 1000},
       PullDecision::Skip},
      {"deleted locally", server("s1", "h2"), synced(), std::nullopt, PullDecision::Skip},
      {"waiting", server("s1", "h2"), with([](TrackedFile& f) { f.state = "menunggu"; }), same,
       PullDecision::Skip},
      {"failed", server("s1", "h2"), with([](TrackedFile& f) { f.state = "gagal"; }), same,
       PullDecision::Skip},
      {"missing", server("s1", "h2"), with([](TrackedFile& f) { f.state = "hilang"; }), same,
       PullDecision::Skip},
      {"uploading", server("s1", "h2"), with([](TrackedFile& f) { f.state = "mengunggah"; }), same,
       PullDecision::Skip},
      {"no synced hash", server("s1", "h2"), with([](TrackedFile& f) { f.synced_hash.reset(); }),
       same, PullDecision::Skip},
      {"empty synced hash", server("s1", "h2"), with([](TrackedFile& f) {
         // Both hashes are emptied so that they still agree; otherwise the case could be skipped
         // for unsynced content instead of for the empty synced hash.
         f.synced_hash = "";
         f.content_hash = "";
       }),
       same, PullDecision::Skip},
      {"unsynced local content", server("s1", "h2"),
       with([](TrackedFile& f) { f.content_hash = "h3"; }), same, PullDecision::Skip},
      {"same hash in upper case", server("s1", "H1"), synced(), same, PullDecision::Skip},
      {"upper case, other hash", server("s1", "H2"), synced(), same, PullDecision::Pull},
  };
  for (const auto& c : cases) {
    // The disk facts are handed over as a callable so that looks can be counted. Pull and
    // LocalChanged need one look. "deleted locally" ends in Skip but needs one too, since only the
    // look shows that the file is gone.
    int reads = 0;
    auto disk = [&] {
      ++reads;
      return c.disk;
    };
    EXPECT_EQ(decide_pull(c.sf, c.entry, disk), c.want) << c.name;
    // The disk is looked at only for a file that would otherwise be pulled.
    EXPECT_EQ(reads,
              c.want == PullDecision::Skip && c.name != std::string("deleted locally") ? 0 : 1)
        << c.name;
  }
}

TEST(PullRules, BackoffHoldsTheSameRecordBackForGrowingDelays) {
  PullBackoff b;
  ServerFile sf = server("s1", "AB12");
  sf.rev = 7;
  const int64_t t0 = 1000000;
  EXPECT_FALSE(b.held_until(sf, t0));
  EXPECT_TRUE(b.failed(sf, t0));  // the first failure is the one told
  int64_t at = t0;
  // Each failure doubles the hold: the one at 1000000 holds until 1015000, the next, recorded at
  // that moment, until 1045000. The loop leaves at = 1225000 with a fifth failure recorded, so the
  // record is held again for the checks below.
  for (int64_t delay : {15000, 30000, 60000, 120000}) {
    EXPECT_EQ(b.held_until(sf, at), at + delay);
    // The end is exclusive: held one millisecond before it, free exactly on it.
    EXPECT_EQ(b.held_until(sf, at + delay - 1), at + delay);
    EXPECT_FALSE(b.held_until(sf, at + delay));
    at += delay;
    EXPECT_FALSE(b.failed(sf, at));  // told once, not at every try
  }
  EXPECT_EQ(PullBackoff::delay_ms(40), PullBackoff::kMaxDelayMs);

  // The same hash in other letter case is the same record; another hash or revision is not.
  ServerFile lower = sf;
  lower.content_sha256 = "ab12";
  EXPECT_TRUE(b.held_until(lower, at));
  ServerFile newer = sf;
  newer.rev = 8;
  EXPECT_FALSE(b.held_until(newer, at));
  EXPECT_FALSE(b.held_until(server("s1", "cd34"), at));
  EXPECT_FALSE(b.held_until(server("s2", "AB12"), at));

  // A manifest that no longer lists the record forgets it; so does a pull that landed.
  b.keep_only({newer});
  // The kept record has the same id but revision 8, so matching the id alone does not preserve a
  // hold.
  EXPECT_FALSE(b.held_until(sf, at));
  // True again, because forgetting the record also restarts its count: this is reported like a
  // first failure.
  EXPECT_TRUE(b.failed(sf, at));
  b.landed("s1");
  EXPECT_FALSE(b.held_until(sf, at));
}

TEST(PullRules, TemporaryPathBesideTheFile) {
  EXPECT_EQ(pull_temp_path("/data/laporan.xlsx"), "/data/laporan.xlsx.lantara-pull");
  EXPECT_EQ(pull_temp_path("laporan.xlsx"), "laporan.xlsx.lantara-pull");
  // The root has no file name to extend, so "tmp" stands in for it.
  EXPECT_EQ(pull_temp_path("/"), "/tmp.lantara-pull");
}

}  // namespace
}  // namespace lantara
