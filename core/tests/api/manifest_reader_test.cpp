// The streaming manifest reader must give exactly what the document readers give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/manifest_reader.h"
#include "api/records.h"
#include "api_test_support.h"

namespace lantara {
namespace {

using nlohmann::json;

// The reference: the whole document parsed, then parse_server_files on its "items".
ApiResult<std::vector<ServerFile>> through_document(const std::string& text) {
  json v;
  try {
    v = json::parse(text);
  } catch (const json::exception& e) {
    return unexpected(ApiError::other(std::string("Respons bukan JSON: ") + e.what()));
  }
  if (v.is_object()) {
    auto it = v.find("items");
    if (it != v.end() && it->is_array()) return parse_server_files(*it);
  }
  return std::vector<ServerFile>{};
}

TEST(ManifestReader, GivesWhatTheDocumentReadersGive) {
  const std::vector<std::string> cases = {
      R"({"items":[]})",
      R"({"items":[{"file_id":"a","logical_name":"x.txt","client_path":"/h/x.txt","content_sha256":"ab",
         "size_bytes":12,"rev":3,"status":"ok"}]})",
      // alternative keys, and the preferred key winning whatever the order
      R"({"items":[{"id":"b","original_name":"y","content_hash":"cd","size":7},
                   {"id":"z","file_id":"c","content_hash":"h1","content_sha256":"h2","original_name":"o",
                    "logical_name":"l"}]})",
      // unusable values: wrong types, negative or huge numbers, a present but unusable size_bytes decides
      R"({"items":[{"file_id":"d","size_bytes":-1,"size":5,"rev":18446744073709551615},
                   {"file_id":"e","size_bytes":1.5,"rev":-4,"client_path":null,"status":7},
                   {"file_id":"f","size_bytes":true,"logical_name":["n"],"content_sha256":{"a":1}}]})",
      // elements that give no record, nested values, repeated members (the last wins)
      R"({"items":[1,"s",null,[{"file_id":"no"}],{"id":5},{"file_id":"g","meta":{"file_id":"no","items":[]},
                   "file_id":"g2","tags":[{"id":"no"}],"size":3,"size":4}]})",
      // "items" that is not an array, and a later "items" replacing an earlier one
      R"({"items":{"file_id":"no"}})",
      R"({"items":[{"file_id":"first"}],"other":[{"file_id":"no"}],"items":[{"file_id":"second"}]})",
      R"({"items":[{"file_id":"first"}],"items":3})",
      R"({"next":{"items":[{"file_id":"no"}]},"count":2})",
      R"([{"file_id":"no"}])",
      "\"text\"",
      "null",
      // texts that are not JSON
      R"({"items":[{"file_id":"a"})",
      R"({"items":[]} extra)",
      "{bad}",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    auto want = through_document(text);
    auto got = read_manifest(text);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) {
      EXPECT_EQ(got.error().text(), want.error().text());
      continue;
    }
    EXPECT_EQ(*got, *want);
  }
}

TEST(ManifestReader, WhiteSpaceOnlyIsAnEmptyList) {
  for (const char* text : {"", " \n\t "}) {
    auto got = read_manifest(text);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->empty());
  }
}

TEST(ManifestReader, ManyRecordsKeepTheirOrder) {
  json items = json::array();
  for (int i = 0; i < 500; ++i)
    items.push_back({{"file_id", "f" + std::to_string(i)}, {"client_path", "/d/" + std::to_string(i)},
                     {"content_sha256", std::string(64, 'a')}, {"size_bytes", i}, {"rev", i % 7}});
  const std::string text = json{{"items", items}}.dump();
  auto got = read_manifest(text);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 500u);
  EXPECT_EQ(*got, *through_document(text));
}

// The client reuses the records of an answer it has read before; any change on the server shows.
using ManifestClient = test::ApiFixture;
TEST_F(ManifestClient, AnswersAreReadAfreshWhenTheyChange) {
  auto a = portal.add_file("a.txt", "/h/a.txt", "v1");
  auto first = api.manifest(cfg(), "t");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(*api.manifest(cfg(), "t"), *first);

  portal.set_content(a, "v2");
  auto changed = api.manifest(cfg(), "t");
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->size(), 1u);
  EXPECT_EQ((*changed)[0].content_sha256, test::sha256_hex_of("v2"));
  EXPECT_EQ((*changed)[0].rev, 2);

  portal.add_file("b.txt", "/h/b.txt", "v1");
  ASSERT_EQ(api.manifest(cfg(), "t")->size(), 2u);
  // A failed request is a failure, not the records read before.
  portal.script("GET", "/sync/manifest", test::ScriptedAnswer::json(500, {{"error", "rusak"}}));
  EXPECT_FALSE(api.manifest(cfg(), "t"));
  portal.script("GET", "/sync/manifest", test::ScriptedAnswer::json(200, {{"items", json::array()}}));
  EXPECT_TRUE(api.manifest(cfg(), "t")->empty());
  ASSERT_EQ(api.manifest(cfg(), "t")->size(), 2u);
}

// The body is compared with the last one as it arrives: the same bytes give the very same
// records; an answer that differs anywhere (also only in its end, or by being longer or shorter)
// is read afresh, and a cut-off answer is a failure.
TEST_F(ManifestClient, TheSameBytesGiveTheSameRecordsAndAnyDifferenceIsRead) {
  const std::string one = R"({"items":[{"id":"f1","client_path":"/h/a.txt","content_sha256":")" +
                          std::string(64, 'a') + R"(","rev":1}]})";
  auto answer = [&](const std::string& body) {
    portal.script("GET", "/sync/manifest", test::ScriptedAnswer::text(200, body, "application/json"));
    return api.manifest_shared(cfg(), "t");
  };
  auto first = answer(one);
  ASSERT_TRUE(first);
  auto again = answer(one);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), first->get());

  struct Case {
    const char* what;
    std::string body;
    int64_t rev;
  };
  std::string last_byte = one;
  last_byte.replace(last_byte.rfind("1}"), 1, "7");
  const std::vector<Case> cases = {
      {"a difference at the end", last_byte, 7},
      {"a longer answer", one + "  ", 1},
      {"the earlier one again", one, 1},
      {"white space after it", one + "\n", 1},
      {"a shorter one", one, 1},
  };
  ApiClient::ManifestFiles previous = *first;
  for (const Case& c : cases) {
    auto got = answer(c.body);
    ASSERT_TRUE(got) << c.what;
    EXPECT_NE(got->get(), previous.get()) << c.what;
    ASSERT_EQ((*got)->size(), 1u) << c.what;
    EXPECT_EQ((*got)->front().rev, c.rev) << c.what;
    previous = *got;
  }
  portal.script("GET", "/sync/manifest", test::ScriptedAnswer::text(200, one, "application/json"));
  test::ScriptedAnswer cut = test::ScriptedAnswer::text(200, one, "application/json");
  cut.cut_after = one.size() / 2;
  portal.script("GET", "/sync/manifest", cut);
  EXPECT_TRUE(api.manifest_shared(cfg(), "t"));
  EXPECT_FALSE(api.manifest_shared(cfg(), "t"));
}

}  // namespace
}  // namespace lantara
