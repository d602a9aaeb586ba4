// The remote operations: exact requests sent and the reading of their answers.
#include <sys/stat.h>

#include "api_test_support.h"

namespace lantara::test {
namespace {

using Kind = ApiError::Kind;
using nlohmann::json;

// One call without a body and one with JSON, so that both kinds of request are checked for what
// they must carry and for what must stay out. With no Accept-Encoding, the server is not invited
// to compress its answers.
TEST_F(ApiFixture, EveryRequestCarriesClientHeaders) {
  ASSERT_TRUE(api.me(cfg(), "tok-1"));
  ASSERT_TRUE(api.create_file(cfg(), "tok-1", "a.txt", "/home/u/a.txt"));
  for (const auto& r : portal.journal()) {
    EXPECT_EQ(r.header("User-Agent"), "LantaraData-Desktop/0.2.0") << r.target;
    EXPECT_EQ(r.header("Accept"), "*/*") << r.target;
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-1") << r.target;
    EXPECT_FALSE(r.header("Expect")) << r.target;
    EXPECT_FALSE(r.header("Cookie")) << r.target;
    EXPECT_FALSE(r.header("Accept-Encoding")) << r.target;
  }
}

// Seven calls fill the journal in order, and entry i is then compared with want[i]; adding or
// moving a call means changing the table too. The bodies are compared as text, so key order,
// spacing and escaped quotes count.
TEST_F(ApiFixture, JsonBodiesAreCompactWithSortedKeys) {
  ASSERT_TRUE(api.create_file(cfg(), "t", "Laporan \"Q1\".xlsx", "/data/Laporan \"Q1\".xlsx"));
  auto id = portal.files().at(0).id;
  ASSERT_TRUE(api.update_file(cfg(), "t", id, std::string("b.txt"), std::string("/x/b.txt")));
  // Fields not given are left out, not sent as null. With neither given the request still goes
  // out, with "{}" as its body.
  ASSERT_TRUE(api.update_file(cfg(), "t", id, std::nullopt, std::nullopt));
  ASSERT_TRUE(api.update_file(cfg(), "t", id, std::string("c.txt"), std::nullopt));
  ASSERT_TRUE(api.register_bind(cfg(), "t", "folder", "/data", std::string("Data")));
  ASSERT_TRUE(api.register_bind(cfg(), "t", "file", "/data/a", std::nullopt));
  ASSERT_TRUE(api.refresh_tokens(cfg(), "r-1"));

  auto j = portal.journal();
  // Must stop the test when it fails, as the loop below indexes seven entries.
  ASSERT_EQ(j.size(), 7u);
  struct Want {
    std::string method, path, body;
  } want[] = {
      {"POST", "/api/v1/sync/files",
       R"({"client_path":"/data/Laporan \"Q1\".xlsx","logical_name":"Laporan \"Q1\".xlsx"})"},
      {"PATCH", "/api/v1/sync/files/" + id, R"({"client_path":"/x/b.txt","logical_name":"b.txt"})"},
      {"PATCH", "/api/v1/sync/files/" + id, "{}"},
      {"PATCH", "/api/v1/sync/files/" + id, R"({"logical_name":"c.txt"})"},
      {"POST", "/api/v1/sync/binds", R"({"kind":"folder","label":"Data","local_path":"/data"})"},
      {"POST", "/api/v1/sync/binds", R"({"kind":"file","local_path":"/data/a"})"},
      {"POST", "/api/v1/auth/refresh", R"({"refresh_token":"r-1"})"},
  };
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(j[i].method, want[i].method) << i;
    EXPECT_EQ(j[i].path, want[i].path) << i;
    EXPECT_EQ(j[i].body, want[i].body) << i;
    EXPECT_EQ(j[i].header("Content-Type"), "application/json") << i;
  }
}

// The refresh token travels in the body alone. An access token is not even a parameter of the
// call, and no Authorization header may appear by another way.
TEST_F(ApiFixture, RefreshNeverSendsAuthorization) {
  auto r = api.refresh_tokens(cfg(), "r-1");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->access_token, "access-1");
  EXPECT_EQ(r->refresh_token, "refresh-1");
  EXPECT_EQ(r->expires_in, 3600u);
  auto req = portal.requests("POST", "/auth/refresh").at(0);
  EXPECT_FALSE(req.header("Authorization"));
}

TEST_F(ApiFixture, RefreshAnswerWithoutAccessTokenFails) {
  // A 200 is not enough: "token" is not taken in place of access_token, and the answer becomes a
  // failure instead of an empty token.
  portal.script("POST", "/auth/refresh", ScriptedAnswer::json(200, {{"token", "a"}}));
  auto r = api.refresh_tokens(cfg(), "r");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::other("Respons tanpa access_token"));
  portal.script("POST", "/auth/refresh", ScriptedAnswer::json(401, {{"error", "refresh ditolak"}}));
  auto r2 = api.refresh_tokens(cfg(), "r");
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), ApiError::http(401, "refresh ditolak"));
}

TEST_F(ApiFixture, MeReadsProfileAndEmptyAnswerGivesDefaults) {
  auto u = api.me(cfg(), "t");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->user_id, "user-1");
  EXPECT_EQ(u->display_name, "penguji");
  EXPECT_EQ(u->opd_name, "OPD Satu");
  // An empty 200 body reads as a profile with nothing in it and not as an error: the id is empty,
  // the role falls back to "opd" and opd_id stays unset.
  portal.script("GET", "/me", ScriptedAnswer::empty(200));
  auto e = api.me(cfg(), "t");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->user_id, "");
  EXPECT_EQ(e->role, "opd");
  EXPECT_FALSE(e->opd_id);
}

TEST_F(ApiFixture, ManifestReadsItemsAndToleratesOtherShapes) {
  portal.script("GET", "/sync/manifest",
                ScriptedAnswer::json(200, {{"items", json::array({{{"id", "a"}},
                                                                  {{"name", "x"}},
                                                                  {{"file_id", "b"}}})}}));
  auto m = api.manifest(cfg(), "t");
  ASSERT_TRUE(m);
  // The middle element has neither id nor file_id and is skipped without failing the list, so
  // three elements give two records.
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ((*m)[0].id, "a");
  EXPECT_EQ((*m)[1].id, "b");
  // None of these bodies has an "items" array, and each gives an empty list, not a failure.
  // Callers therefore cannot tell an answer of another shape from a portal without files.
  for (const char* body : {"[{\"id\":\"a\"}]", "{\"items\":{\"id\":\"a\"}}", "{}", "null", ""}) {
    portal.script("GET", "/sync/manifest", ScriptedAnswer::text(200, body, "application/json"));
    auto e = api.manifest(cfg(), "t");
    ASSERT_TRUE(e) << body;
    EXPECT_TRUE(e->empty()) << body;
  }
}

TEST_F(ApiFixture, FileAnswersWithoutIdFail) {
  // A single record without an id is an error, unlike in a manifest, where it is skipped. The
  // second answer has an id, but inside "data", and only the top level is read.
  for (auto a : {ScriptedAnswer::empty(201), ScriptedAnswer::json(201, {{"data", {{"id", "x"}}}})}) {
    portal.script("POST", "/sync/files", a);
    auto r = api.create_file(cfg(), "t", "a", "/a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ApiError::other("Respons tanpa file_id"));
  }
  // An id must be a string; the number 17 is not turned into "17".
  portal.script("GET", "/sync/files/*", ScriptedAnswer::json(200, {{"file_id", 17}}));
  auto g = api.get_file(cfg(), "t", "f1");
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), ApiError::other("Respons tanpa file_id"));
}

TEST_F(ApiFixture, CreateGetAndUpdateRoundTrip) {
  auto c = api.create_file(cfg(), "t", "a.txt", "/home/u/a.txt");
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->status, "pending");
  EXPECT_EQ(c->client_path, "/home/u/a.txt");
  auto u = api.update_file(cfg(), "t", c->id, std::string("b.txt"), std::nullopt);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->logical_name, "b.txt");
  EXPECT_EQ(u->client_path, "/home/u/a.txt");
  auto g = api.get_file(cfg(), "t", c->id);
  ASSERT_TRUE(g);
  // The answer to the update and a later read must be the same record in each field, so a caller
  // may keep the former without asking again.
  EXPECT_EQ(*g, *u);
  auto missing = api.get_file(cfg(), "t", "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ApiError::http(404, "file tidak ditemukan"));
}

TEST_F(ApiFixture, FileIdsStayOneEscapedPathSegment) {
  // An id from the server must never retarget a request that carries the user's token.
  struct Case {
    // Slashes, question marks, spaces and hashes are escaped, so the id cannot start a new
    // segment, query or fragment. ".." has its dots escaped, or it would lead one level up;
    // letters, digits and the marks in the last case stay as they are.
    std::string id, target;
  } cases[] = {
      {"../../admin?x", "/api/v1/sync/files/..%2F..%2Fadmin%3Fx"},
      {"a b#c", "/api/v1/sync/files/a%20b%23c"},
      {"..", "/api/v1/sync/files/%2E%2E"},
      {"v1.2_x-~", "/api/v1/sync/files/v1.2_x-~"},
  };
  for (const auto& c : cases) {
    // The portal has no files here, so both answers are thrown away; only the targets in the
    // journal matter.
    portal.clear_journal();
    (void)api.get_file(cfg(), "t", c.id);
    (void)api.download_content(cfg(), "t", c.id);
    auto j = portal.journal();
    ASSERT_EQ(j.size(), 2u) << c.id;
    EXPECT_EQ(j[0].target, c.target) << c.id;
    EXPECT_EQ(j[1].target, c.target + "/content") << c.id;
  }
}

TEST_F(ApiFixture, UploadStreamsFileWithHashHeader) {
  TempDir dir;
  // 3 MiB and 17 bytes, so the file needs many reads and the last one is a short one.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // The factor is odd, so each run of 256 bytes holds every byte value once. At i = 231 the sum is
  // 7168, whose low byte is 0, so handling the content as a C string would cut it.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  auto path = dir.write("big.bin", content);
  auto c = api.create_file(cfg(), "t", "big.bin", path.string());
  ASSERT_TRUE(c);
  std::string hash = sha256_hex_of(content);
  auto up = api.upload_content(cfg(), "t", c->id, path, hash);
  ASSERT_TRUE(up) << up.error().text();
  EXPECT_EQ(up->status, "synced");
  EXPECT_EQ(up->rev, 1);
  EXPECT_EQ(up->content_sha256, hash);
  auto req = portal.requests("PUT", "/sync/files/*/content").at(0);
  EXPECT_EQ(req.header("X-Content-SHA256"), hash);
  EXPECT_EQ(req.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(req.header("Content-Length"), std::to_string(content.size()));
  EXPECT_EQ(req.body, content);

  // The client sends the caller's hash as it is and leaves the comparison to the portal, so a
  // wrong one comes back as a 400 and not as a local error.
  auto bad = api.upload_content(cfg(), "t", c->id, path, std::string(64, '0'));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), ApiError::http(400, "checksum tidak cocok"));
}

TEST_F(ApiFixture, UploadOfUnreadableFileSendsNothing) {
  TempDir dir;
  // One path does not exist and the other is a directory, which exists but cannot be read as a
  // file. Both must fail before a request is made, as the empty journal shows at the end.
  for (auto p : {dir / "missing.txt", dir.path()}) {
    auto r = api.upload_content(cfg(), "t", "f1", p, "00");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Other);
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(r.error().message.rfind("Baca file: ", 0), 0u) << r.error().message;
    EXPECT_NE(r.error().message.find("(os error "), std::string::npos) << r.error().message;
  }
  EXPECT_EQ(portal.journal().size(), 0u);
}

TEST_F(ApiFixture, DownloadReturnsRawBytesOrServerText) {
  // The length is given because the first byte is NUL; without it the string would end there and
  // be empty.
  std::string bytes("\x00\x01\xFF\xFEzip", 7);
  auto id = portal.add_file("a.bin", "/a.bin", bytes);
  auto d = api.download_content(cfg(), "t", id);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(*d, bytes);

  portal.script("GET", "/sync/files/*/content", ScriptedAnswer::empty(404));
  auto e = api.download_content(cfg(), "t", id);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), ApiError::http(404, ""));

  // No table of messages here: the server's text exactly.
  portal.script("GET", "/sync/files/*/content",
                ScriptedAnswer::json(401, {{"error", "sesi tidak valid"}}));
  auto f = api.download_content(cfg(), "t", id);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), ApiError::http(401, "{\"error\":\"sesi tidak valid\"}"));
}

TEST_F(ApiFixture, DownloadCutShortOrRefusedBySinkFails) {
  auto id = portal.add_file("a.bin", "/a.bin", "content");
  ScriptedAnswer cut = ScriptedAnswer::text(200, std::string(10000, 'x'), "application/octet-stream");
  // The status is 200, but only 100 of 10000 bytes arrive. The call must fail as a network error,
  // or a caller would store the part as the whole file.
  cut.cut_after = 100;
  portal.script("GET", "/sync/files/*/content", cut);
  auto r = api.download_content(cfg(), "t", id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Network);
  EXPECT_FALSE(r.error().message.empty());

  std::string got;
  // A sink that returns false ends the transfer, and the call reports "dibatalkan" instead of a
  // network error.
  auto s = api.download_content_to(cfg(), "t", id, [&](std::string_view c) {
    got.append(c);
    return false;
  });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), ApiError::other("dibatalkan"));

  // The refused chunk had already been added, so the buffer is emptied before the second run. A
  // caller that writes to a file has to discard its part in the same way.
  got.clear();
  auto ok = api.download_content_to(cfg(), "t", id, [&](std::string_view c) {
    got.append(c);
    return true;
  });
  ASSERT_TRUE(ok);
  // On success the value is the number of bytes passed to the sink, 7 for "content".
  EXPECT_EQ(*ok, 7u);
  EXPECT_EQ(got, "content");
}

TEST_F(ApiFixture, DownloadNetworkFailureKeepsFullDescription) {
  AppConfig c = cfg();
  // Nothing listens on this port, so the connection fails before there is any HTTP answer.
  c.api_base_url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/v1";
  auto r = api.download_content(c, "t", "f");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Network);
  EXPECT_NE(r.error().message, "server tidak terjangkau");
  // Leaves out the first letter, so that "Connect" and "connect" both match.
  EXPECT_NE(r.error().message.find("onnect"), std::string::npos) << r.error().message;
}

TEST_F(ApiFixture, RegisterBindNeedsStringId) {
  auto ok = api.register_bind(cfg(), "t", "folder", "/d", std::nullopt);
  ASSERT_TRUE(ok);
  EXPECT_EQ(portal.binds().at(0).id, *ok);
  // A number, no body and an array, each under a success status: without a string id the bind is
  // not taken as registered, since the caller would have nothing to refer to it by.
  for (auto a : {ScriptedAnswer::json(201, {{"id", 12}}), ScriptedAnswer::empty(201),
                 ScriptedAnswer::json(200, json::array({"x"}))}) {
    portal.script("POST", "/sync/binds", a);
    auto r = api.register_bind(cfg(), "t", "folder", "/d", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ApiError::other("Respons bind tanpa id"));
  }
}

TEST_F(ApiFixture, ExpiredTokenComesBackAs401) {
  // From here on the portal refuses other tokens. The 401 reaches the caller as it is, and the
  // journal is not needed to see that "good" still works.
  portal.require_token("good");
  auto r = api.manifest(cfg(), "stale");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::http(401, "sesi tidak valid"));
  EXPECT_TRUE(api.manifest(cfg(), "good"));
}

TEST_F(ApiFixture, HttpProxyUpperCaseIsHonoured) {
  // A second fake portal plays the proxy: a proxied request arrives with the absolute URL.
  FakePortal proxy;
  proxy.script("*", "**", ScriptedAnswer::json(200, {{"id", "via-proxy"}}).always());
  // libcurl reads http_proxy in lower case only and ignores HTTP_PROXY, so the client has to look
  // that one up itself. The lower-case name is unset here so that it cannot be what leads to the
  // proxy.
  ScopedEnv lower("http_proxy", std::nullopt);
  ScopedEnv upper("HTTP_PROXY", proxy.origin());
  // The fixture exempts loopback hosts from proxying; both spellings are cleared so that no
  // exemption plays a part.
  ScopedEnv np("NO_PROXY", std::nullopt);
  ScopedEnv npl("no_proxy", std::nullopt);
  AppConfig c = cfg();
  // Names under .invalid are reserved and never resolve, so an answer can only have come through
  // the proxy.
  c.api_base_url = "http://portal.invalid/api/v1";
  auto r = api.me(c, "t");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->user_id, "via-proxy");
  ASSERT_EQ(proxy.journal().size(), 1u);
  // Host must name the portal that was asked for, not the proxy that took the connection.
  EXPECT_EQ(proxy.journal()[0].header("Host"), "portal.invalid");
}

}  // namespace
}  // namespace lantara::test
