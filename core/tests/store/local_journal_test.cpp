// The journal beside local.json, read back: whole records replay over local.json, a record cut
// short at the end is dropped (and cut off the file), damage in the middle keeps the journal aside.
#include <gtest/gtest.h>

#include "identity/sha256.h"
#include "store/local_journal.h"
#include "store/local_records.h"
#include "support/temp_dir.h"

namespace lantara::test {
namespace {

namespace fs = std::filesystem;

const std::string kEntry =
    R"("local_id":"t1","server_file_id":null,"path":"/d/a.txt","original_name":"a.txt",)"
    R"("volume_serial":1,"file_index":2,"content_hash":"h0","size":3,"mtime_ms":4,)"
    R"("state":"menunggu","last_error":null,"updated_at":"2026-01-01T00:00:00+00:00",)"
    R"("synced_hash":null,"server_rev":null,"attempts":0,"next_retry_at":0,"last_synced_at":null)";

// The records of a small history: an entry appears, is uploaded, a bind and a session come.
std::vector<std::string> history() {
  return {
      frame_journal_record(R"({"t":[{"@":0,)" + kEntry + "}]}"),
      frame_journal_record(R"({"t":[{"@":0,"state":"mengunggah"}]})"),
      frame_journal_record(R"({"t":[{"@":0,"server_file_id":"srv-1","state":"tersinkron","synced_hash":"h0","server_rev":3}]})"),
      frame_journal_record(
          R"({"b":[{"@":0,"local_id":"b1","server_bind_id":"sb","kind":"file","path":"/d/a.txt","label":"a.txt"}],"s":null})"),
  };
}

// The state after the first n records of history().
LocalDb after(size_t n) {
  LocalDb db;
  if (n >= 1) {
    TrackedFile t;
    t.local_id = "t1";
    t.path = "/d/a.txt";
    t.original_name = "a.txt";
    t.volume_serial = 1;
    t.file_index = 2;
    t.content_hash = "h0";
    t.size = 3;
    t.mtime_ms = 4;
    t.state = "menunggu";
    t.updated_at = "2026-01-01T00:00:00+00:00";
    db.tracked.push_back(t);
  }
  // "mengunggah" read back is "menunggu": record 2 shows no difference after loading.
  if (n >= 3) {
    db.tracked[0].server_file_id = "srv-1";
    db.tracked[0].state = "tersinkron";
    db.tracked[0].synced_hash = "h0";
    db.tracked[0].server_rev = 3;
  }
  if (n >= 4) db.binds.push_back({"b1", "sb", "file", "/d/a.txt", "a.txt", std::nullopt});
  return db;
}

struct Damage {
  const char* name;
  // The journal's bytes made from the records of history().
  std::function<std::string(const std::vector<std::string>&)> make;
  size_t records;      // applied
  bool torn;           // a broken last record was dropped
  bool kept_aside;     // damage in the middle: the file moved aside
};

std::string join(const std::vector<std::string>& r, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += r[i];
  return s;
}

class JournalFiles : public ::testing::Test {
 protected:
  ScopedDataHome home_;
  fs::path db() const { return home_.file("local.json"); }
  fs::path journal() const { return home_.file("local.journal"); }
  std::vector<fs::path> aside() const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(home_.path()))
      if (e.path().filename().string().rfind("local.journal.corrupt-", 0) == 0) out.push_back(e.path());
    return out;
  }
};

class JournalReplay : public JournalFiles, public ::testing::WithParamInterface<Damage> {};

TEST_P(JournalReplay, ReadsWhatIsWholeAndReportsWhatIsNot) {
  const Damage& d = GetParam();
  ASSERT_EQ(save_local_to(db(), LocalDb{}), std::nullopt);
  const std::string bytes = d.make(history());
  write_file(journal(), bytes);
  const std::string local_before = read_file(db());

  LoadedState s = load_state(db());
  EXPECT_EQ(s.db, after(d.records));
  EXPECT_EQ(s.records, d.records);
  EXPECT_EQ(s.torn_tail, d.torn);
  EXPECT_EQ(s.problem.has_value(), d.kept_aside) << s.problem.value_or("");
  EXPECT_EQ(read_file(db()), local_before);  // loading never writes local.json
  if (d.kept_aside) {
    ASSERT_EQ(aside().size(), 1u);
    EXPECT_EQ(read_file(aside()[0]), bytes);
    EXPECT_NE(s.problem->find("rusak"), std::string::npos);
    EXPECT_NE(s.problem->find(aside()[0].string()), std::string::npos);
  } else {
    EXPECT_TRUE(aside().empty());
  }
  // What is left of the file is exactly the records that were read: the next append follows a
  // whole record.
  EXPECT_EQ(read_file(journal()), join(history(), d.records));
  // A second load finds the same state and nothing to complain about.
  LoadedState again = load_state(db());
  EXPECT_EQ(again.db, s.db);
  EXPECT_FALSE(again.torn_tail);
  EXPECT_FALSE(again.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalReplay,
    ::testing::Values(
        Damage{"whole", [](auto& r) { return join(r, 4); }, 4, false, false},
        Damage{"lastCutInHalf",
               [](auto& r) { return join(r, 3) + r[3].substr(0, r[3].size() / 2); }, 3, true, false},
        Damage{"lastLineGarbled",
               [](auto& r) {
                 std::string last = r[3];
                 last[30] ^= 0x20;
                 return join(r, 3) + last;
               },
               3, true, false},
        Damage{"zeroesAfterTheEnd", [](auto& r) { return join(r, 2) + std::string(300, '\0'); }, 2,
               true, false},
        Damage{"middleRecordGarbled",
               [](auto& r) {
                 std::string bad = r[1];
                 bad[20] ^= 0x01;
                 return r[0] + bad + r[2] + r[3];
               },
               1, false, true},
        Damage{"middleRecordGone",  // a position that does not follow
               [](auto& r) { return r[1] + r[0]; }, 0, false, true}),
    [](const auto& i) { return std::string(i.param.name); });

// Journals of the current form: a first line naming the local.json they follow, records written
// in place, zero room after them.
struct InPlace {
  const char* name;
  // The journal's bytes from its header line and the records of history().
  std::function<std::string(const std::string&, const std::vector<std::string>&)> make;
  size_t records;
  bool torn;
  bool kept_aside;
  bool follows;  // names the local.json that was read
};

const std::string kRoom(4096, '\0');

class InPlaceReplay : public JournalFiles, public ::testing::WithParamInterface<InPlace> {
 protected:
  // The local.json on disk, as its journal names it.
  LocalFileBase base() const {
    const std::string text = read_file(db());
    return {LocalFileBase::Kind::Read, sha256_hex(text), text.size()};
  }
  static std::string up_to_zero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }
  static bool only_zeros_from(const std::string& bytes, size_t at) {
    return bytes.find_first_not_of('\0', at) == std::string::npos;
  }
};

TEST_P(InPlaceReplay, TheZeroRoomEndsItAndOnlyItsOwnLocalJsonIsReplayed) {
  const InPlace& c = GetParam();
  ASSERT_EQ(save_local_to(db(), LocalDb{}), std::nullopt);
  const std::string header = journal_header_record(base());
  const std::string bytes = c.make(header, history());
  write_file(journal(), bytes);

  LoadedState s = load_state(db());
  EXPECT_EQ(s.db, after(c.records));
  EXPECT_EQ(s.records, c.records);
  EXPECT_EQ(s.torn_tail, c.torn);
  EXPECT_EQ(s.problem.has_value(), c.kept_aside) << s.problem.value_or("");
  EXPECT_EQ(s.journal_current, c.follows);
  if (c.kept_aside) {
    ASSERT_EQ(aside().size(), 1u);
    EXPECT_EQ(read_file(aside()[0]), bytes);
  } else {
    EXPECT_TRUE(aside().empty());
    // What is left before the room is exactly what was read, and nothing follows it.
    const std::string left = read_file(journal());
    EXPECT_EQ(up_to_zero(left), header + join(history(), c.records));
    EXPECT_TRUE(only_zeros_from(left, up_to_zero(left).size()));
    EXPECT_EQ(journal_record_bytes(journal()), join(history(), c.records).size());
  }
  LoadedState again = load_state(db());
  EXPECT_EQ(again.db, s.db);
  EXPECT_FALSE(again.torn_tail);
  EXPECT_FALSE(again.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InPlaceReplay,
    ::testing::Values(
        InPlace{"wholeBeforeTheRoom", [](auto& h, auto& r) { return h + join(r, 4) + kRoom; }, 4, false, false, true},
        InPlace{"noRoomLeft", [](auto& h, auto& r) { return h + join(r, 4); }, 4, false, false, true},
        InPlace{"tornInTheRoom",
                [](auto& h, auto& r) { return h + join(r, 3) + r[3].substr(0, r[3].size() / 2) + kRoom; },
                3, true, false, true},
        InPlace{"laterWriteKeptEarlierLost",
                [](auto& h, auto& r) {
                  return h + join(r, 2) + std::string(r[2].size(), '\0') + r[3] + kRoom;
                },
                2, true, false, true},
        InPlace{"middleRecordGarbled",
                [](auto& h, auto& r) {
                  std::string bad = r[1];
                  bad[20] ^= 0x01;
                  return h + r[0] + bad + r[2] + r[3] + kRoom;
                },
                1, false, true, true},
        InPlace{"namesAnotherLocalJson",
                [](auto&, auto& r) {
                  return journal_header_record({LocalFileBase::Kind::Read, sha256_hex("lain"), 4}) +
                         join(r, 4) + kRoom;
                },
                0, false, true, false},
        InPlace{"namesNoLocalJson",
                [](auto&, auto& r) { return journal_header_record({}) + join(r, 4) + kRoom; }, 0,
                false, true, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(JournalFiles, ACheckpointCutBetweenItsRenamesGoesOnWithTheNewJournal) {
  // local.json is the new one; the old journal beside it names the old one, the prepared
  // journal (with a pull still under way) names the new one.
  ASSERT_EQ(save_local_to(db(), after(4)), std::nullopt);
  const std::string text = read_file(db());
  const LocalFileBase now{LocalFileBase::Kind::Read, sha256_hex(text), text.size()};
  const LocalFileBase old{LocalFileBase::Kind::Read, sha256_hex("lama"), 4};
  write_file(journal(), journal_header_record(old) + join(history(), 4) + kRoom);
  fs::path prepared = journal();
  prepared += ".tmp";
  const std::string next = journal_header_record(now) + journal_pull_record(PullIntent{"t1", "h9", 5}) + kRoom;
  write_file(prepared, next);

  LoadedState s = load_state(db());
  EXPECT_FALSE(s.problem) << s.problem.value_or("");
  EXPECT_EQ(s.db, after(4));
  ASSERT_EQ(s.pulls.size(), 1u);
  EXPECT_EQ(s.pulls[0], (PullIntent{"t1", "h9", 5}));
  EXPECT_EQ(read_file(journal()), next);
  EXPECT_FALSE(fs::exists(prepared));
  EXPECT_TRUE(aside().empty());

  // A prepared journal that names another local.json (the checkpoint died before its rename of
  // local.json) is removed; the journal in place goes on.
  write_file(prepared, journal_header_record(old) + kRoom);
  LoadedState again = load_state(db());
  EXPECT_FALSE(again.problem);
  EXPECT_EQ(again.pulls, s.pulls);
  EXPECT_FALSE(fs::exists(prepared));
}

TEST_F(JournalFiles, JournalFileWritesInPlaceAndGrowsItsRoom) {
  ASSERT_EQ(save_local_to(db(), LocalDb{}), std::nullopt);
  const std::string text = read_file(db());
  const std::string header = journal_header_record({LocalFileBase::Kind::Read, sha256_hex(text), text.size()});
  std::string expected = header;
  {
    JournalFile j;
    ASSERT_EQ(j.replace(journal(), header), std::nullopt);
    EXPECT_EQ(j.size(), 0u);
    const uint64_t room = fs::file_size(journal());
    EXPECT_GT(room, header.size());
    // Enough records to outgrow the first room several times.
    // (The bind record applies any number of times: the first appends, the others replace.)
    for (int i = 0; expected.size() < 4 * room; ++i) {
      const std::string rec = history()[3];
      ASSERT_EQ(i % 3 ? j.append_durable(rec) : j.append(rec), std::nullopt);
      expected += rec;
    }
    ASSERT_EQ(j.sync(), std::nullopt);
    EXPECT_EQ(j.size(), expected.size() - header.size());
    EXPECT_GE(j.bytes_written(), expected.size());
  }
  const std::string bytes = read_file(journal());
  EXPECT_EQ(bytes.substr(0, bytes.find('\0')), expected);
  EXPECT_EQ(bytes.find_first_not_of('\0', expected.size()), std::string::npos);
  // Opened again, it goes on after its last record.
  {
    JournalFile j;
    ASSERT_EQ(j.open(journal()), std::nullopt);
    EXPECT_EQ(j.size(), expected.size() - header.size());
    ASSERT_EQ(j.append_durable(history()[3]), std::nullopt);
    expected += history()[3];
  }
  EXPECT_EQ(journal_record_bytes(journal()), expected.size() - header.size());
  LoadedState s = load_state(db());
  EXPECT_FALSE(s.torn_tail);
  EXPECT_FALSE(s.problem);
  EXPECT_EQ(s.records * history()[3].size(), expected.size() - header.size());
  EXPECT_EQ(s.db.binds, after(4).binds);
}

TEST(Journal, PullsStayOpenUntilTheirEnd) {
  LocalDb db;
  std::vector<PullIntent> pulls;
  ASSERT_EQ(apply_journal_record(R"({"pull":{"id":"t1","hash":"h1","rev":4}})", db, pulls), std::nullopt);
  ASSERT_EQ(apply_journal_record(R"({"pull":{"id":"t2","hash":"h2","rev":null}})", db, pulls), std::nullopt);
  ASSERT_EQ(pulls.size(), 2u);
  EXPECT_EQ(pulls[0], (PullIntent{"t1", "h1", 4}));
  ASSERT_EQ(apply_journal_record(R"({"pull_end":["t1"]})", db, pulls), std::nullopt);
  ASSERT_EQ(pulls.size(), 1u);
  EXPECT_EQ(pulls[0].local_id, "t2");
  // A record that does not apply changes nothing, not even its first members.
  EXPECT_TRUE(apply_journal_record(R"({"pull_end":["t2"],"t":[{"@":5,"state":"x"}]})", db, pulls));
  EXPECT_TRUE(apply_journal_record(R"({"t":[{"@":0,)" + kEntry + R"(}],"b":[{"@":3}]})", db, pulls));
  EXPECT_EQ(pulls.size(), 1u);
  EXPECT_TRUE(db.tracked.empty());
}

TEST(Journal, UsersOfRecordsReplayAndOlderRecordsTakeTheSessionStoredThen) {
  LocalDb db;
  db.session = SessionData{"a", std::nullopt, std::nullopt, "u-budi", std::nullopt, std::nullopt,
                           std::nullopt};
  std::vector<PullIntent> pulls;
  const std::string bind = R"("server_bind_id":null,"kind":"folder","label":null)";
  // Records of an older journal carry no user: made under the session stored at that point.
  ASSERT_EQ(apply_journal_record(R"({"t":[{"@":0,)" + kEntry + R"(}],"b":[{"@":0,"local_id":"b0","path":"/d0",)" +
                                     bind + "}]}",
                                 db, pulls),
            std::nullopt);
  ASSERT_EQ(apply_journal_record(R"({"s":{"access_token":"b","user_id":"u-sari"}})", db, pulls), std::nullopt);
  ASSERT_EQ(apply_journal_record(R"({"b":[{"@":1,"local_id":"b1","path":"/d1",)" + bind + "}]}", db, pulls),
            std::nullopt);
  // Records of this form carry theirs, null included; a change record may change it.
  ASSERT_EQ(apply_journal_record(R"({"b":[{"@":2,"local_id":"b2","path":"/d2",)" + bind +
                                     R"(,"user_id":null},{"@":0,"local_id":"b0","path":"/d0",)" + bind +
                                     R"(,"user_id":"u-budi"}]})",
                                 db, pulls),
            std::nullopt);
  ASSERT_EQ(apply_journal_record(R"({"t":[{"@":1,)" + kEntry + R"(,"user_id":null}]})", db, pulls), std::nullopt);
  ASSERT_EQ(db.tracked.size(), 2u);
  ASSERT_EQ(db.binds.size(), 3u);
  EXPECT_EQ(db.tracked[0].user_id, "u-budi");
  EXPECT_EQ(db.tracked[1].user_id, std::nullopt);
  EXPECT_EQ(db.binds[0].user_id, "u-budi");
  EXPECT_EQ(db.binds[1].user_id, "u-sari");
  EXPECT_EQ(db.binds[2].user_id, std::nullopt);
  ASSERT_EQ(apply_journal_record(R"({"t":[{"@":1,"user_id":"u-sari"}]})", db, pulls), std::nullopt);
  EXPECT_EQ(db.tracked[1].user_id, "u-sari");

  // The change writer carries a changed user, and only then.
  TrackedFile before = db.tracked[0];
  TrackedFile after_change = before;
  after_change.user_id = "u-lain";
  JsonTextWriter w(/*pretty=*/false);
  w.begin_object();
  w.begin_array("t", false);
  write_tracked_changes(w, 0, before, after_change);
  write_tracked_changes(w, 1, before, before);
  w.end_array();
  w.end_object();
  EXPECT_EQ(w.out, R"({"t":[{"@":0,"user_id":"u-lain"},{"@":1}]})");
}

TEST(Journal, FramingIsChecksumBlankPayloadLineFeed) {
  const std::string rec = frame_journal_record(R"({"s":null})");
  EXPECT_EQ(rec, sha256_hex(R"({"s":null})").substr(0, 16) + " {\"s\":null}\n");
  EXPECT_EQ(journal_path_for("/x/local.json"), fs::path("/x/local.journal"));
}

}  // namespace
}  // namespace lantara::test
