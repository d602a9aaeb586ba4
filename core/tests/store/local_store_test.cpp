// local.json: the written form, the reading rules, protected tokens and safe saving.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <limits>

#include "store/config.h"
#include "store/local_store.h"
#include "store/token_protect.h"
#include "support/temp_dir.h"
#include "util/strict_json.h"

namespace lantara::test {
namespace {

namespace fs = std::filesystem;

// A database that drives the fields to their limits, shared by the tests below. Entry a carries
// the extremes and sets its nullable members; entry b sets just its names, state and time, so its
// other members show how defaults are written. Changing a value here means changing golden() too,
// since the two are compared byte for byte.
LocalDb full_db() {
  LocalDb db;
  // The name with Å has to come out as raw UTF-8, while the quotes inside the last value have to
  // be escaped.
  db.session = SessionData{"akses-rahasia-123", "segar-rahasia-456", 1767225600, "u-1",
                           "Budi Å", "opd-7", "Dinas \"Kominfo\""};
  TrackedFile a;
  a.local_id = "0b6f3c1e-8d2a-4c55-9e1f-2a3b4c5d6e7f";
  a.server_file_id = "srv-1";
  a.path = "/home/budi/Dokumen/laporan.xlsx";
  a.original_name = "laporan.xlsx";
  a.volume_serial = 4294967295u;
  // The largest unsigned 64-bit value: a reader that went through a double or a signed integer
  // would not give it back exactly.
  a.file_index = 18446744073709551615ull;
  a.content_hash = std::string(64, 'a');
  a.size = 1234;
  a.mtime_ms = -5;
  a.state = "tersinkron";
  a.last_error = "500: gagal";
  a.updated_at = "2026-01-05T08:30:12.123+00:00";
  a.synced_hash = std::string(64, 'b');
  // The smallest signed 64-bit value, built as -max - 1 because 9223372036854775808 without its
  // sign does not fit a long long literal.
  a.server_rev = -9223372036854775807ll - 1;
  a.attempts = 4294967295u;
  a.next_retry_at = 9223372036854775807ll;
  a.last_synced_at = "2026-01-05T08:30:12+00:00";
  a.user_id = "u-1";
  TrackedFile b;
  b.local_id = "id-2";
  b.path = "/tmp/x";
  b.original_name = "x";
  b.state = "menunggu";
  b.updated_at = "t";
  // The order matters: tests reach the sparse entry as tracked[1], and FindByIdentity counts on
  // its identity still being 0/0.
  db.tracked = {a, b};
  db.binds = {PathBindLocal{"bind-local-1", "srv-bind", "folder", "/home/budi/Dokumen", "Dokumen", "u-1"},
              PathBindLocal{"bind-local-2", std::nullopt, "file", "/tmp/x", std::nullopt, std::nullopt}};
  db.sync_paused = true;
  return db;
}

// The exact text expected for full_db(), with the two tokens left open. The same layout therefore
// serves for clear tokens, for masked ones and for hand-made input files. Member order, two-blank
// indentation, nulls written out and the missing line feed at the end are all part of what is
// compared.
std::string golden(const std::string& access, const std::string& refresh) {
  return "{\n"
         "  \"session\": {\n"
         "    \"access_token\": \"" + access + "\",\n"
         "    \"refresh_token\": \"" + refresh + "\",\n"
         "    \"expires_at\": 1767225600,\n"
         "    \"user_id\": \"u-1\",\n"
         "    \"display_name\": \"Budi Å\",\n"
         "    \"opd_id\": \"opd-7\",\n"
         "    \"opd_name\": \"Dinas \\\"Kominfo\\\"\"\n"
         "  },\n"
         "  \"tracked\": [\n"
         "    {\n"
         "      \"local_id\": \"0b6f3c1e-8d2a-4c55-9e1f-2a3b4c5d6e7f\",\n"
         "      \"server_file_id\": \"srv-1\",\n"
         "      \"path\": \"/home/budi/Dokumen/laporan.xlsx\",\n"
         "      \"original_name\": \"laporan.xlsx\",\n"
         "      \"volume_serial\": 4294967295,\n"
         "      \"file_index\": 18446744073709551615,\n"
         "      \"content_hash\": \"" + std::string(64, 'a') + "\",\n"
         "      \"size\": 1234,\n"
         "      \"mtime_ms\": -5,\n"
         "      \"state\": \"tersinkron\",\n"
         "      \"last_error\": \"500: gagal\",\n"
         "      \"updated_at\": \"2026-01-05T08:30:12.123+00:00\",\n"
         "      \"synced_hash\": \"" + std::string(64, 'b') + "\",\n"
         "      \"server_rev\": -9223372036854775808,\n"
         "      \"attempts\": 4294967295,\n"
         "      \"next_retry_at\": 9223372036854775807,\n"
         "      \"last_synced_at\": \"2026-01-05T08:30:12+00:00\",\n"
         "      \"user_id\": \"u-1\"\n"
         "    },\n"
         "    {\n"
         "      \"local_id\": \"id-2\",\n"
         "      \"server_file_id\": null,\n"
         "      \"path\": \"/tmp/x\",\n"
         "      \"original_name\": \"x\",\n"
         "      \"volume_serial\": 0,\n"
         "      \"file_index\": 0,\n"
         "      \"content_hash\": \"\",\n"
         "      \"size\": 0,\n"
         "      \"mtime_ms\": 0,\n"
         "      \"state\": \"menunggu\",\n"
         "      \"last_error\": null,\n"
         "      \"updated_at\": \"t\",\n"
         "      \"synced_hash\": null,\n"
         "      \"server_rev\": null,\n"
         "      \"attempts\": 0,\n"
         "      \"next_retry_at\": 0,\n"
         "      \"last_synced_at\": null,\n"
         "      \"user_id\": null\n"
         "    }\n"
         "  ],\n"
         "  \"binds\": [\n"
         "    {\n"
         "      \"local_id\": \"bind-local-1\",\n"
         "      \"server_bind_id\": \"srv-bind\",\n"
         "      \"kind\": \"folder\",\n"
         "      \"path\": \"/home/budi/Dokumen\",\n"
         "      \"label\": \"Dokumen\",\n"
         "      \"user_id\": \"u-1\"\n"
         "    },\n"
         "    {\n"
         "      \"local_id\": \"bind-local-2\",\n"
         "      \"server_bind_id\": null,\n"
         "      \"kind\": \"file\",\n"
         "      \"path\": \"/tmp/x\",\n"
         "      \"label\": null,\n"
         "      \"user_id\": null\n"
         "    }\n"
         "  ],\n"
         "  \"sync_paused\": true\n"
         "}";
}

// Replaces the two stored token values by placeholders, so the rest can be compared exactly.
std::string mask_tokens(std::string text, std::string* access, std::string* refresh) {
  // Hands out the stored value of one key and puts the placeholder in its place. The search
  // includes the opening quote of the value, so a null token does not match: the text and *out
  // then stay as they were.
  auto cut = [&](const std::string& key, std::string* out, const char* placeholder) {
    std::string k = "\"" + key + "\": \"";
    size_t p = text.find(k);
    if (p == std::string::npos) return;
    p += k.size();
    // The value ends at the next quote, which holds only for values without an escaped quote in
    // them.
    size_t e = text.find('"', p);
    *out = text.substr(p, e - p);
    text.replace(p, e - p, placeholder);
  };
  cut("access_token", access, "<A>");
  cut("refresh_token", refresh, "<R>");
  return text;
}

// Gives each test a data home of its own, with helpers to place a local.json in it and to find the
// copies that loading moved aside. The data home folder does not exist until something is written,
// which MissingFileIsEmptyAndWritesNothing depends on.
class LocalStore : public ::testing::Test {
 protected:
  ScopedDataHome home_;
  fs::path file() const { return home_.file("local.json"); }
  // Makes the folder first, because the tests call this before any save has created it.
  void put(const std::string& text) {
    fs::create_directories(home_.path());
    write_file(file(), text);
  }
  std::vector<fs::path> kept_aside() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, opening a folder that does not exist gives an empty list instead of an
    // exception.
    for (auto& e : fs::directory_iterator(home_.path(), ec))
      if (e.path().filename().string().rfind("local.json.corrupt-", 0) == 0) out.push_back(e.path());
    return out;
  }
};

// Serializing alone leaves the tokens in clear; they are protected on the way to disk, by saving.
// Parsing the text has to give back an equal database, and an empty one still writes its four
// members, with empty lists on one line.
TEST_F(LocalStore, SerializedFormIsTheGoldenText) {
  auto text = serialize_local(full_db());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, golden("akses-rahasia-123", "segar-rahasia-456"));
  auto back = parse_local(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, full_db());
  EXPECT_EQ(*serialize_local(LocalDb{}),
            "{\n  \"session\": null,\n  \"tracked\": [],\n  \"binds\": [],\n  \"sync_paused\": false\n}");
}

// The writer's output is parsed by the strict reader and printed again by the general pretty
// printer. Any difference in escaping, indentation or number form between the two shows up as
// unequal text.
TEST_F(LocalStore, WrittenFormMatchesTheJsonLibrarysPrettyForm) {
  LocalDb db = full_db();
  // Covers control characters with and without a short escape, DEL, quote, backslash, a plain
  // slash, and UTF-8 characters of two, three and four bytes.
  std::string odd = "ctl\x01\x1f\x7f tab\t nl\n cr\r bs\b ff\f q\" bsl\\ sl/ é 中 😀";
  db.tracked[1].path = odd;
  db.tracked[1].last_error = odd;
  db.binds[1].label = odd;
  db.session->opd_name = std::nullopt;
  // Three shapes: a session with one null member, nothing at all, and a single entry without a
  // session, where no comma may follow the only element.
  for (const LocalDb& d : {db, LocalDb{}, LocalDb{std::nullopt, {db.tracked[0]}, {}, false}}) {
    auto text = serialize_local(d);
    ASSERT_TRUE(text);
    auto doc = parse_strict(*text);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(pretty(*doc), *text);
    EXPECT_EQ(*parse_local(*text), d);
  }
}

// Goes through the real save, then checks the disk from three sides: no clear token in the text,
// everything except the tokens equal to the golden form, and permissions that keep the files and
// their folders to the owner.
TEST_F(LocalStore, SavedFileRoundTripsWithTokensProtected) {
  ASSERT_EQ(save_local(full_db()), std::nullopt);
  std::string on_disk = read_file(file());
  EXPECT_EQ(on_disk.find("akses-rahasia-123"), std::string::npos);
  EXPECT_EQ(on_disk.find("segar-rahasia-456"), std::string::npos);
  std::string a, r;
  // The stored tokens can't be written into a golden text beforehand, so they are cut out into a
  // and r and the remainder is compared exactly.
  EXPECT_EQ(mask_tokens(on_disk, &a, &r), golden("<A>", "<R>"));
  EXPECT_NE(a, r);
  EXPECT_EQ(unprotect_token(a), "akses-rahasia-123");
  EXPECT_EQ(load_local(), full_db());
  // The text is written to a temporary file that then takes the place of local.json, so none may
  // be left after a good save.
  EXPECT_FALSE(fs::exists(home_.file("local.json.tmp")));

  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving just the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(home_.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(token_key_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The key file holds the 32 raw bytes of the key and nothing else, neither a header nor a line
  // feed.
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(token_key_path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A token that was stored in clear is read as it stands. The next save writes it protected, and
// the load after that still gives the same session, so the change of form costs the user no new
// login.
TEST_F(LocalStore, PlainTokensLoadAndAreProtectedAtNextSave) {
  put(golden("plain-access", "plain-refresh"));
  LocalDb db = load_local();
  ASSERT_TRUE(db.session);
  EXPECT_EQ(db.session->access_token, "plain-access");
  EXPECT_EQ(db.session->refresh_token, "plain-refresh");
  ASSERT_EQ(save_local(db), std::nullopt);
  EXPECT_EQ(read_file(file()).find("plain-"), std::string::npos);
  EXPECT_EQ(load_local().session, db.session);
}

// A value that can't be unprotected with the key is not an error: it is taken literally as the
// token. The save comes first so that a key exists and the refusal comes from the value itself.
TEST_F(LocalStore, ForeignCiphertextIsTakenAsTheTokenItself) {
  ASSERT_EQ(save_local(full_db()), std::nullopt);  // makes the key
  std::string forged(40, 'A');                       // valid base64, wrong tag
  put(golden(forged, "c2VncmV0"));
  auto db = load_local();
  EXPECT_EQ(db.session->access_token, forged);
  EXPECT_EQ(db.session->refresh_token, "c2VncmV0");
}

// XDG_CONFIG_HOME names a regular file here, so no folder for the key can be made below it. Saving
// has to fail as a whole rather than fall back to clear tokens, and it has to fail before even the
// temporary file appears.
TEST_F(LocalStore, NoKeyMeansNoSaveAndNoClearToken) {
  TempDir t;
  auto blocker = t.write("not-a-folder", "x");
  ScopedEnv cfg("XDG_CONFIG_HOME", blocker.string());
  auto err = save_local(full_db());
  ASSERT_TRUE(err);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(home_.file("local.json.tmp")));
  // A database without a session needs no key.
  EXPECT_EQ(save_local(LocalDb{}), std::nullopt);
}

// A first start without a file is no damage: the result is an empty database, and the load does
// not even create the data home.
TEST_F(LocalStore, MissingFileIsEmptyAndWritesNothing) {
  EXPECT_EQ(load_local(), LocalDb{});
  EXPECT_FALSE(fs::exists(home_.path()));
}

// What the reader tolerates: members left out take their defaults, unknown members are skipped,
// and null is accepted where a value may be absent. Each text is loaded from disk, so the rule
// that loading leaves the file alone is checked along with it.
TEST_F(LocalStore, AcceptedVariants) {
  struct Case {
    std::string text;
    LocalDb want;
  };
  TrackedFile t;
  t.local_id = "l";
  t.path = "/p";
  t.original_name = "p";
  t.state = "menunggu";
  t.updated_at = "u";
  // The closing brace is left off on purpose, so that a case can append another member before
  // closing the entry.
  std::string entry =
      R"({"local_id":"l","path":"/p","original_name":"p","volume_serial":0,"file_index":0,)"
      R"("content_hash":"","size":0,"mtime_ms":0,"state":"STATE","updated_at":"u")";
  // Works on a copy of the entry. The search is case-sensitive, so it finds the placeholder value
  // and not the "state" key; 5 is the placeholder's length.
  auto with_state = [&](const std::string& s) {
    std::string e = entry;
    e.replace(e.find("STATE"), 5, s);
    return e;
  };
  // An upload that was under way when the file was written reads back as "menunggu", so it is
  // waiting again. The match is exact: the same word in capitals is an unknown state and is kept
  // as written.
  TrackedFile upper = t;
  upper.state = "MENGUNGGAH";
  Case cases[] = {
      {R"({"tracked":[]})", LocalDb{}},
      {R"({"session":null,"tracked":[],"extra":{"x":[1,2]}})", LocalDb{}},
      {R"({"tracked":[)" + with_state("menunggu") + R"(,"server_file_id":null}]})", LocalDb{std::nullopt, {t}, {}, false}},
      {R"({"tracked":[)" + with_state("mengunggah") + "}]}", LocalDb{std::nullopt, {t}, {}, false}},
      {R"({"tracked":[)" + with_state("MENGUNGGAH") + "}]}", LocalDb{std::nullopt, {upper}, {}, false}},
      {R"({"tracked":[],"binds":[{"local_id":"b","kind":"file","path":"/p","label":null}],"sync_paused":true})",
       LocalDb{std::nullopt, {}, {PathBindLocal{"b", std::nullopt, "file", "/p", std::nullopt, std::nullopt}}, true}},
      {R"({"session":{"access_token":"a"},"tracked":[]})",
       LocalDb{SessionData{"a", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt},
               {}, {}, false}},
  };
  for (const auto& c : cases) {
    put(c.text);
    EXPECT_EQ(load_local(), c.want) << c.text;
    EXPECT_EQ(read_file(file()), c.text) << "loading must not touch the file";
  }
  // Accepted input must not leave a copy aside, in any of the cases above.
  EXPECT_TRUE(kept_aside().empty());
}

// Separates a missing user_id from a null one. With session user u-budi, a record without the
// member gets u-budi, one with null stays without a user, and one naming u-sari keeps u-sari.
// Without a session, or with one that has no user, a missing member has nothing to take and stays
// empty.
TEST_F(LocalStore, RecordsWithoutAUserTakeTheStoredSessionsUser) {
  // A file written before binds and tracked files carried their user: everything in it was made
  // under its session. A null user is a user that was not known, and stays so.
  const std::string entry =
      R"({"local_id":"l","path":"/p","original_name":"p","volume_serial":0,"file_index":0,)"
      R"("content_hash":"","size":0,"mtime_ms":0,"state":"menunggu","updated_at":"u")";
  const std::string bind = R"({"local_id":"b","kind":"folder","path":"/d","label":"d")";
  struct Case {
    std::string session;
    std::string member;  // added to each record
    std::optional<std::string> want;
  } cases[] = {
      {R"({"access_token":"a","user_id":"u-budi"})", "", "u-budi"},
      {R"({"access_token":"a","user_id":"u-budi"})", R"(,"user_id":null)", std::nullopt},
      {R"({"access_token":"a","user_id":"u-budi"})", R"(,"user_id":"u-sari")", "u-sari"},
      {R"({"access_token":"a"})", "", std::nullopt},
      {"null", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string text = R"({"session":)" + c.session + R"(,"tracked":[)" + entry + c.member +
                             R"(}],"binds":[)" + bind + c.member + "}]}";
    put(text);
    const LocalDb db = load_local();
    ASSERT_EQ(db.tracked.size(), 1u) << text;
    ASSERT_EQ(db.binds.size(), 1u) << text;
    EXPECT_EQ(db.tracked[0].user_id, c.want) << text;
    EXPECT_EQ(db.binds[0].user_id, c.want) << text;
    // Written back with the user it was given, which the next load keeps whatever the session.
    ASSERT_EQ(save_local(db), std::nullopt);
    EXPECT_NE(read_file(file()).find("\"user_id\": "), std::string::npos);
    // Saves the same records under another user's session. Had the save left out a null user_id,
    // the next load would take it for an old record and give it to u-lain.
    LocalDb other = db;
    other.session = SessionData{"b", std::nullopt, std::nullopt, "u-lain", std::nullopt,
                                std::nullopt, std::nullopt};
    ASSERT_EQ(save_local(other), std::nullopt);
    const LocalDb back = load_local();
    EXPECT_EQ(back.tracked[0].user_id, c.want) << text;
    EXPECT_EQ(back.binds[0].user_id, c.want) << text;
  }
}

struct RejectCase {
  const char* name;
  std::string text;
};

// Takes the fixture from LocalStore and adds the parameter, so put() and kept_aside() work for
// each rejected text.
class LocalStoreRejects : public LocalStore, public ::testing::WithParamInterface<RejectCase> {};

// Rejection is all or nothing: one bad member empties the whole result, and the file is renamed
// aside with its bytes unchanged. Moving it matters because the program goes on with an empty
// database, and its next save would otherwise overwrite the only copy of the user's data.
TEST_P(LocalStoreRejects, LoadsEmptyAndKeepsTheFileAside) {
  put(GetParam().text);
  EXPECT_EQ(load_local(), LocalDb{});
  EXPECT_FALSE(fs::exists(file()));
  auto kept = kept_aside();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), GetParam().text);
  // The first save after that cannot destroy the kept copy.
  ASSERT_EQ(save_local(LocalDb{}), std::nullopt);
  EXPECT_EQ(read_file(kept[0]), GetParam().text);
}

// The members of a valid entry without the braces, so a case can put further members in front.
// Optional members are left out, which lets a case add one without making a duplicate.
const std::string kEntry =
    R"("local_id":"l","path":"/p","original_name":"p","volume_serial":0,"file_index":0,)"
    R"("content_hash":"","size":0,"mtime_ms":0,"state":"menunggu","updated_at":"u")";
// Builds an entry with one member changed. An empty key gives the valid entry, an empty value
// removes the member, and any other value goes in as raw JSON, so ("size", "-1") yields "size":-1
// and a string would need its own quotes. The key has to occur in kEntry; otherwise replace()
// throws for a position out of range.
std::string entry_with(const std::string& replace_key, const std::string& value) {
  std::string e = "{" + kEntry + "}";
  if (replace_key.empty()) return e;
  size_t p = e.find("\"" + replace_key + "\":");
  // The member runs to the next comma or closing brace, which works because no value in kEntry
  // contains either.
  size_t end = e.find_first_of(",}", p);
  std::string member = value.empty() ? "" : "\"" + replace_key + "\":" + value;
  e.replace(p, end - p, member);
  // Removal leaves a stray comma, in one of three places: doubled in the middle, after the opening
  // brace, or before the closing one. Removing updated_at, the last member, leaves ",}" and the
  // third check repairs it. Without this the text would be refused as bad JSON instead of for the
  // missing member.
  if (value.empty()) {  // removed: tidy the comma
    size_t dc = e.find(",,");
    if (dc != std::string::npos) e.erase(dc, 1);
    if (e[1] == ',') e.erase(1, 1);
    if (e[e.size() - 2] == ',') e.erase(e.size() - 2, 1);
  }
  return e;
}
// Wraps the entry in the least a file needs, so a refusal can come from the entry alone.
std::string db_with(const std::string& entry) { return R"({"tracked":[)" + entry + "]}"; }

// The number limits sit one step past what full_db() must load: 4294967296 against 4294967295 for
// volume_serial, 18446744073709551616 against 18446744073709551615 for file_index. insert(1, ...)
// puts a member right after the opening brace with its own comma, so the JSON stays well formed
// and just the rule under test is broken. The names become part of the test names, so they have to
// be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalStoreRejects,
    ::testing::Values(
        RejectCase{"byteOrderMark", "\xEF\xBB\xBF" + db_with(entry_with("", ""))},
        RejectCase{"cutOff", db_with(entry_with("", "")).substr(0, 40)},
        RejectCase{"noTracked", R"({"binds":[],"sync_paused":false})"},
        RejectCase{"trackedNull", R"({"tracked":null})"},
        RejectCase{"noUpdatedAt", db_with(entry_with("updated_at", ""))},
        RejectCase{"negativeAttempts", db_with(entry_with("", "") .insert(1, "\"attempts\":-1,"))},
        RejectCase{"attemptsNull", db_with(std::string("{\"attempts\":null,") + kEntry + "}")},
        RejectCase{"volumeSerialTooBig", db_with(entry_with("volume_serial", "4294967296"))},
        RejectCase{"negativeSize", db_with(entry_with("size", "-1"))},
        RejectCase{"fractionMtime", db_with(entry_with("mtime_ms", "1.5"))},
        RejectCase{"fileIndexTooBig", db_with(entry_with("file_index", "18446744073709551616"))},
        RejectCase{"stateNumber", db_with(entry_with("state", "3"))},
        RejectCase{"serverRevString", db_with(entry_with("", "").insert(1, "\"server_rev\":\"3\","))},
        RejectCase{"duplicateInEntry", db_with(entry_with("", "").insert(1, "\"path\":\"/q\","))},
        RejectCase{"duplicateTopLevel", R"({"tracked":[],"tracked":[]})"},
        RejectCase{"trailingText", R"({"tracked":[]} })"},
        RejectCase{"notObject", R"([{"tracked":[]}])"},
        RejectCase{"sessionWithoutToken", R"({"session":{"user_id":"u"},"tracked":[]})"},
        RejectCase{"sessionTokenNull", R"({"session":{"access_token":null},"tracked":[]})"},
        RejectCase{"sessionArray", R"({"session":[],"tracked":[]})"},
        RejectCase{"bindsNull", R"({"tracked":[],"binds":null})"},
        RejectCase{"bindWithoutKind", R"({"tracked":[],"binds":[{"local_id":"b","path":"/p"}]})"},
        RejectCase{"bindUserNumber",
                   R"({"tracked":[],"binds":[{"local_id":"b","kind":"file","path":"/p","user_id":7}]})"},
        RejectCase{"trackedUserArray", db_with(entry_with("", "").insert(1, "\"user_id\":[],"))},
        RejectCase{"pausedNull", R"({"tracked":[],"sync_paused":null})"},
        RejectCase{"pausedString", R"({"tracked":[],"sync_paused":"false"})"},
        RejectCase{"invalidUtf8", "{\"tracked\":[],\"x\":\"\xC0\xAF\"}"},
        RejectCase{"empty", ""}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(LocalStore, RenameRefusedThenCopySucceeds) {
  fs::create_directories(home_.path());
  write_file(file(), "old");
  int calls = 0;
  // Stands in for the rename and always refuses with EACCES, so the save has to take its other
  // way, copying the temporary file over local.json. The counter shows that the rename is tried
  // once and not repeated.
  auto refuse = [&](const fs::path&, const fs::path&) {
    ++calls;
    return std::error_code(EACCES, std::system_category());
  };
  ASSERT_EQ(save_local_to(file(), full_db(), refuse), std::nullopt);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fs::exists(home_.file("local.json.tmp")));
  EXPECT_EQ(load_local(), full_db());
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // Copying onto a file that already exists can leave that file's old mode in place, so the
  // private mode is checked on this path as well.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// When neither way works, the temporary file is the only place that holds the new state, so it
// stays. The message has to carry the system's error number: 21 is EISDIR on Linux.
TEST_F(LocalStore, CopyFailureKeepsTemporaryFileAndReportsOsError) {
  fs::create_directories(file() / "occupied");  // local.json is a folder: rename and copy fail
  auto err = save_local(LocalDb{});
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("(os error 21)"), std::string::npos) << *err;
  EXPECT_TRUE(fs::exists(home_.file("local.json.tmp")));
}

// The byte 0xFF can't occur in UTF-8, so the path has no JSON form. The save returns its error
// before it replaces anything, and the earlier file stays byte for byte the same. A returned value
// means failure here; nullopt is success.
TEST_F(LocalStore, UnwritableTextFailsBeforeTouchingTheFile) {
  ASSERT_EQ(save_local(LocalDb{}), std::nullopt);
  std::string before = read_file(file());
  LocalDb bad;
  bad.binds.push_back(PathBindLocal{"b", std::nullopt, "file", "/p/\xFF", std::nullopt, std::nullopt});
  EXPECT_TRUE(save_local(bad));
  EXPECT_EQ(read_file(file()), before);
}

// A path outside the data home works too: the missing folders above it are made, and the one that
// holds the file is open to its owner only.
TEST_F(LocalStore, ExplicitFileGetsPrivateFolder) {
  fs::path f = home_.root().path() / "elsewhere" / "state" / "local.json";
  ASSERT_EQ(save_local_to(f, full_db()), std::nullopt);
  EXPECT_EQ(load_local_from(f), full_db());
  struct stat st {};
  ASSERT_EQ(::stat(f.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Both halves of the identity have to match: 1/0 shares its file index with the second entry and
// still finds nothing. The const reference selects the read-only form; the other returns a pointer
// into the database itself, so the state written through it shows up in tracked[1].
TEST_F(LocalStore, FindByIdentity) {
  LocalDb db = full_db();
  const LocalDb& c = db;
  ASSERT_TRUE(c.find_by_identity(4294967295u, 18446744073709551615ull));
  EXPECT_EQ(c.find_by_identity(4294967295u, 18446744073709551615ull)->local_id,
            "0b6f3c1e-8d2a-4c55-9e1f-2a3b4c5d6e7f");
  EXPECT_EQ(c.find_by_identity(1, 0), nullptr);
  db.find_by_identity(0, 0)->state = "gagal";
  EXPECT_EQ(db.tracked[1].state, "gagal");
}

}  // namespace
}  // namespace lantara::test
