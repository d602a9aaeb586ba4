// Tolerant readers of server records and the building of a session from them.
#include <gtest/gtest.h>

#include <limits>

#include "api/records.h"
#include "store/local_store.h"

namespace lantara {
namespace {

using nlohmann::json;

// One table row. want is compared only when has is true, so rows that expect no record leave it as
// {}.
struct FileCase {
  const char* name;
  const char* input;
  bool has;
  ServerFile want;
};

class ServerFileRead : public ::testing::TestWithParam<FileCase> {};

TEST_P(ServerFileRead, Reads) {
  const auto& c = GetParam();
  auto f = parse_server_file(json::parse(c.input));
  ASSERT_EQ(f.has_value(), c.has);
  if (c.has) {
    EXPECT_EQ(*f, c.want);
  }
}

// Leaves the fields other than id, size and rev at their defaults, so the comparison also catches
// a reader that fills in something the input lacks.
ServerFile sf(std::string id, uint64_t size = 0, int64_t rev = 0) {
  ServerFile f;
  f.id = std::move(id);
  f.size = size;
  f.rev = rev;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerFileRead,
    ::testing::Values(
        FileCase{"idOnly", R"({"id":"f1"})", true, sf("f1")},
        FileCase{"fileIdNotString", R"({"file_id":17,"id":"f1"})", true, sf("f1")},
        FileCase{"onlyNumericFileId", R"({"file_id":17})", false, {}},
        FileCase{"notObject", R"(["f1"])", false, {}},
        FileCase{"sizeBytesNullWins", R"({"id":"f1","size_bytes":null,"size":10})", true, sf("f1")},
        FileCase{"size", R"({"id":"f1","size":10})", true, sf("f1", 10)},
        FileCase{"negativeSize", R"({"id":"f1","size":-4})", true, sf("f1")},
        FileCase{"floatSize", R"({"id":"f1","size":3.7})", true, sf("f1")},
        FileCase{"maxSize", R"({"id":"f1","size_bytes":18446744073709551615})", true,
                 sf("f1", std::numeric_limits<uint64_t>::max())},
        FileCase{"floatRev", R"({"id":"f1","rev":3.0})", true, sf("f1")},
        FileCase{"negativeRev", R"({"id":"f1","rev":-2})", true, sf("f1", 0, -2)},
        FileCase{"hugeRev", R"({"id":"f1","rev":9223372036854775808})", true, sf("f1")},
        FileCase{"alternatives",
                 R"({"file_id":"x","original_name":"a.txt","content_hash":"ab","status":"synced","client_path":"/a"})",
                 true, ServerFile{"x", "a.txt", "/a", "ab", 0, 0, "synced"}},
        FileCase{"primaryNames",
                 R"({"id":"x","logical_name":"L","original_name":"O","content_sha256":"s","content_hash":"h","client_path":null})",
                 true, ServerFile{"x", "L", std::nullopt, "s", 0, 0, ""}}),
    [](const auto& i) { return std::string(i.param.name); });

// Of the four elements, the object without an id and the bare 3 drop out without failing the list,
// and the rest keep their order. A single object is not taken as a list of one.
TEST(ServerFiles, ListSkipsRecordsWithoutId) {
  auto l = parse_server_files(json::parse(R"([{"id":"a"},{"name":"x"},{"file_id":"b"},3])"));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].id, "a");
  EXPECT_EQ(l[1].id, "b");
  EXPECT_TRUE(parse_server_files(json::parse(R"({"id":"a"})")).empty());
}

TEST(Tokens, Reading) {
  auto t = parse_tokens(json::parse(R"({"access_token":"a"})"));
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (TokenSet{"a", std::nullopt, std::nullopt}));
  // An unusable lifetime costs only expires_in, not the token: the string "3600" is not converted,
  // and -5 and 1.5 are neither clamped nor rounded.
  for (const char* s : {R"({"access_token":"a","expires_in":"3600"})",
                        R"({"access_token":"a","expires_in":-5})",
                        R"({"access_token":"a","expires_in":1.5})"}) {
    auto x = parse_tokens(json::parse(s));
    ASSERT_TRUE(x) << s;
    EXPECT_FALSE(x->expires_in) << s;
  }
  auto full = parse_tokens(json::parse(R"({"access_token":"a","refresh_token":"r","expires_in":60})"));
  EXPECT_EQ(*full, (TokenSet{"a", "r", 60}));
  // The token has to be a string inside an object. A null and an array that merely contains the
  // word give the same error as a wrong key.
  for (const char* s : {R"({"token":"a"})", R"({"access_token":5})", "null", R"(["access_token"])"}) {
    auto x = parse_tokens(json::parse(s));
    ASSERT_FALSE(x) << s;
    EXPECT_EQ(x.error(), ApiError::other("Respons tanpa access_token"));
  }
}

TEST(User, Reading) {
  auto u = parse_user(json::parse(
      R"({"id":"u1","username":"budi","opd":{"id":"o1","name":"Dinas A"}})"));
  EXPECT_EQ(u, (UserInfo{"u1", "budi", "opd", "o1", "Dinas A"}));
  // nama is chosen by being present, so its null hides name and leaves opd_name empty.
  auto n = parse_user(json::parse(R"({"id":"u1","opd":{"id":"o1","nama":null,"name":"Dinas A"}})"));
  EXPECT_EQ(n.opd_id, "o1");
  EXPECT_FALSE(n.opd_name);
  auto nama = parse_user(json::parse(R"({"opd":{"nama":"Dinas B","name":"x"}})"));
  EXPECT_EQ(nama.opd_name, "Dinas B");
  // Flat fields win over the nested opd object, user_id over id and display_name over username.
  auto top = parse_user(json::parse(
      R"({"user_id":"u2","id":"u1","display_name":"D","username":"x","role":"admin","opd_id":"p","opd_name":"P","opd":{"id":"o","name":"O"}})"));
  EXPECT_EQ(top, (UserInfo{"u2", "D", "admin", "p", "P"}));
  // Even a null answer gives a user, with empty strings and the role opd.
  EXPECT_EQ(parse_user(json()), (UserInfo{"", "", "opd", std::nullopt, std::nullopt}));
}

SessionData prev_session() {
  SessionData s;
  s.access_token = "old";
  s.refresh_token = "old-r";
  s.expires_at = 111;
  s.user_id = "u-old";
  s.display_name = "Lama";
  s.opd_id = "o-old";
  s.opd_name = "OPD Lama";
  return s;
}

TEST(SessionFromTokens, CarriesOverWhatTheAnswerLacks) {
  auto s = SessionData::from_tokens_at(1000, TokenSet{"new", std::nullopt, std::nullopt},
                                       std::nullopt, prev_session());
  EXPECT_EQ(s.access_token, "new");
  EXPECT_EQ(s.refresh_token, "old-r");
  EXPECT_FALSE(s.expires_at);  // never carried over
  EXPECT_EQ(s.user_id, "u-old");
  EXPECT_EQ(s.display_name, "Lama");
  EXPECT_EQ(s.opd_id, "o-old");

  // Empty strings count as given and replace the old user_id and display_name, while an absent
  // opd_id or opd_name falls back to the previous session. The expiry is the passed time plus the
  // lifetime, 1000 + 60 = 1060.
  UserInfo u{"", "", "admin", std::nullopt, std::nullopt};
  auto t = SessionData::from_tokens_at(1000, TokenSet{"new", "new-r", 60}, u, prev_session());
  EXPECT_EQ(t.refresh_token, "new-r");
  EXPECT_EQ(t.expires_at, 1060);
  EXPECT_EQ(t.user_id, "");
  EXPECT_EQ(t.display_name, "");
  EXPECT_EQ(t.opd_id, "o-old");
  EXPECT_EQ(t.opd_name, "OPD Lama");

  auto fresh = SessionData::from_tokens_at(5, TokenSet{"a", std::nullopt, std::nullopt},
                                           std::nullopt, std::nullopt);
  EXPECT_EQ(fresh, (SessionData{"a", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt}));
}

TEST(SessionFromTokens, HugeLifetimeSaturatesInsteadOfOverflowing) {
  auto s = SessionData::from_tokens_at(
      1700000000, TokenSet{"a", std::nullopt, std::numeric_limits<uint64_t>::max()}, std::nullopt,
      std::nullopt);
  EXPECT_EQ(s.expires_at, std::numeric_limits<int64_t>::max());
  // The lifetime itself fits int64_t here, but adding the time 1 would overflow, so the limit has
  // to cover the sum and not just the conversion.
  auto edge = SessionData::from_tokens_at(
      1, TokenSet{"a", std::nullopt, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())},
      std::nullopt, std::nullopt);
  EXPECT_EQ(edge.expires_at, std::numeric_limits<int64_t>::max());
  // from_tokens takes the time from the clock, so the test can only check a lower bound.
  auto now = SessionData::from_tokens(TokenSet{"a", std::nullopt, 10}, std::nullopt, std::nullopt);
  ASSERT_TRUE(now.expires_at);
  EXPECT_GT(*now.expires_at, 1700000000);
}

}  // namespace
}  // namespace lantara
