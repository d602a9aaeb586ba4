// send_json: every answer shape, failure mapping and transport failure.
#include <thread>

#include "api_test_support.h"

namespace lantara::test {
namespace {

using Kind = ApiError::Kind;

// expect_ok picks the half of the row that is read: expect_json for a success, or kind, err_status
// and message for a failure.
struct ShapeCase {
  const char* name;
  int status;
  std::string body;
  std::string content_type;
  // Expected outcome: null JSON, a JSON value, or an error.
  bool expect_ok;
  std::string expect_json;  // dump() when ok
  Kind kind;
  // The status kept in the error, not the one sent: notJson answers with 200 but its error carries
  // 0.
  uint16_t err_status;
  std::string message;  // exact, or prefix when prefix_only
  bool prefix_only = false;
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the one of ApiFixture.
class SendJsonShapes : public ApiFixture, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(SendJsonShapes, MapsAnswer) {
  const ShapeCase& c = GetParam();
  ScriptedAnswer a = ScriptedAnswer::text(c.status, c.body, c.content_type);
  portal.script("GET", "/probe", a);
  HttpRequest req;
  req.url = portal.base_url() + "/probe";
  auto r = api.send_json(req);
  if (c.expect_ok) {
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->dump(), c.expect_json);
    return;
  }
  ASSERT_FALSE(r) << r->dump();
  EXPECT_EQ(r.error().kind, c.kind);
  EXPECT_EQ(r.error().status, c.err_status);
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with the expected text.
  if (c.prefix_only)
    EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << r.error().message;
  else
    EXPECT_EQ(r.error().message, c.message);
}

const std::string kHtml = "<html><body>Server Error</body></html>";

// On success a body of nothing but white space, U+00A0 and U+3000 included, counts as null. On
// failure a string in error or message is used, even an empty one, but an error that is an object
// hides message: errorObject401 gives the fixed 401 text, not "m". Without such a string, 401,
// 403, 404, 413 and 507 have fixed texts, and the other statuses here show the raw body, or
// "gagal" if it is empty. The invalid byte FF becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Table, SendJsonShapes,
    ::testing::Values(
        ShapeCase{"empty200", 200, "", "", true, "null", Kind::Other, 0, ""},
        ShapeCase{"spaces200", 200, "  \n \r\n\t", "text/plain", true, "null", Kind::Other, 0, ""},
        ShapeCase{"unicodeSpace200", 200, "\xC2\xA0\xE3\x80\x80", "text/plain", true, "null",
                  Kind::Other, 0, ""},
        ShapeCase{"no_content204", 204, "", "", true, "null", Kind::Other, 0, ""},
        ShapeCase{"object200", 200, "{\"a\":1}", "application/json", true, "{\"a\":1}",
                  Kind::Other, 0, ""},
        ShapeCase{"array201", 201, "[1,2]", "application/json", true, "[1,2]", Kind::Other, 0, ""},
        ShapeCase{"notJson", 200, "OK", "text/plain", false, "", Kind::Other, 0,
                  "Respons bukan JSON: ", true},
        ShapeCase{"errorString401", 401, "{\"error\":\"token kedaluwarsa\"}", "application/json",
                  false, "", Kind::Http, 401, "token kedaluwarsa"},
        ShapeCase{"emptyMessage401", 401, "{\"message\":\"\"}", "application/json", false, "",
                  Kind::Http, 401, ""},
        ShapeCase{"errorObject401", 401, "{\"error\":{\"code\":1},\"message\":\"m\"}",
                  "application/json", false, "", Kind::Http, 401, "sesi tidak valid"},
        ShapeCase{"message403", 403, "{\"message\":\"ditolak\"}", "application/json", false, "",
                  Kind::Http, 403, "ditolak"},
        ShapeCase{"plain403", 403, "nope", "text/plain", false, "", Kind::Http, 403,
                  "tidak diizinkan"},
        ShapeCase{"html404", 404, kHtml, "text/html", false, "", Kind::Http, 404,
                  "tidak ditemukan di server"},
        ShapeCase{"plain413", 413, "", "", false, "", Kind::Http, 413,
                  "file terlalu besar atau kuota penuh"},
        ShapeCase{"plain507", 507, "x", "text/plain", false, "", Kind::Http, 507, "kuota penuh"},
        ShapeCase{"html500", 500, kHtml, "text/html", false, "", Kind::Http, 500, kHtml},
        ShapeCase{"empty502", 502, "", "", false, "", Kind::Http, 502, "gagal"},
        ShapeCase{"jsonArray400", 400, "[\"checksum\"]", "application/json", false, "",
                  Kind::Http, 400, "[\"checksum\"]"},
        ShapeCase{"invalidUtf8_500", 500, "a\xFF" "b", "text/plain", false, "", Kind::Http, 500,
                  "a\xEF\xBF\xBD" "b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiFixture, ErrorTextForms) {
  EXPECT_EQ(ApiError::network("waktu habis").text(), "Jaringan: waktu habis");
  EXPECT_EQ(ApiError::http(401, "sesi tidak valid").text(), "401: sesi tidak valid");
  EXPECT_EQ(ApiError::other("Respons tanpa file_id").text(), "Respons tanpa file_id");
}

TEST_F(ApiFixture, BodyCutShortOnSuccessIsNetworkFailureNotEmptyAnswer) {
  ScriptedAnswer a = ScriptedAnswer::json(200, {{"id", "f1"}, {"status", "synced"}});
  // The body breaks off after 5 bytes. The 200 has already arrived by then, so the status alone
  // must not decide that the call succeeded.
  a.cut_after = 5;
  portal.script("GET", "/probe", a);
  HttpRequest req;
  req.url = portal.base_url() + "/probe";
  auto r = api.send_json(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Network);
}

TEST_F(ApiFixture, BodyCutShortOnServerErrorCountsAsEmptyBody) {
  ScriptedAnswer a = ScriptedAnswer::text(500, "a long error page that breaks off");
  // Here the status already tells of the failure, so the 4 bytes received are dropped and the
  // error reads like that of an empty body.
  a.cut_after = 4;
  portal.script("GET", "/probe", a);
  HttpRequest req;
  req.url = portal.base_url() + "/probe";
  auto r = api.send_json(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::http(500, "gagal"));
}

TEST(ApiNetwork, UnreachableServerIsNetworkUnreachable) {
  // Keeps a proxy set in the environment from taking the request, which would then not meet the
  // closed port.
  ScopedEnv np("NO_PROXY", "127.0.0.1");
  ApiClient api;
  AppConfig c;
  c.api_base_url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/v1";
  auto r = api.me(c, "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::network("server tidak terjangkau"));
  EXPECT_EQ(r.error().text(), "Jaringan: server tidak terjangkau");
}

TEST(ApiNetwork, SilentServerIsTimeout) {
  ScopedEnv np("NO_PROXY", "127.0.0.1");
  FakePortal portal;
  // The gate holds back the answer to /me, so the 300 ms total limit is what ends the call.
  auto gate = portal.gate("GET", "/me");
  HttpTimeouts t;
  t.total = std::chrono::milliseconds(300);
  ApiClient api(t);
  AppConfig c;
  c.api_base_url = portal.base_url();
  auto r = api.me(c, "t");
  // Opened before the assertions, because a failing ASSERT returns at once and would leave the
  // answer held.
  gate->open();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::network("waktu habis"));
}

TEST(ApiNetwork, OtherFailuresKeepTextAfterLastColon) {
  // The description has two colons, and only what follows the last one is kept. Timeout and
  // Connect have fixed texts, so the "y" of "x: y" does not show up below.
  HttpFailure f{HttpFailure::Kind::Other, "Failure when receiving data from the peer: Recv failure: Connection reset by peer"};
  EXPECT_EQ(ApiClient::network_error_text(f), "Connection reset by peer");
  f.description = "no colon here";
  EXPECT_EQ(ApiClient::network_error_text(f), "no colon here");
  EXPECT_EQ(ApiClient::network_error_text({HttpFailure::Kind::Timeout, "x: y"}), "waktu habis");
  EXPECT_EQ(ApiClient::network_error_text({HttpFailure::Kind::Connect, "x: y"}),
            "server tidak terjangkau");
}

TEST(ApiNetwork, NonHttpBaseFailsWithoutReadingOrSending) {
  TempDir dir;
  dir.write("api/v1/me", "{\"id\":\"from-disk\"}");
  ApiClient api;
  for (std::string base : {"file://" + dir.path().string() + "/api/v1", std::string("ftp://127.0.0.1/api/v1"),
                           std::string("/api/v1"), std::string("")}) {
    AppConfig c;
    c.api_base_url = base;
    auto r = api.me(c, "t");
    ASSERT_FALSE(r) << base;
    EXPECT_EQ(r.error().kind, Kind::Network) << base;
  }
}

TEST_F(ApiFixture, RedirectIsFollowedOnlyToHttp) {
  ScriptedAnswer to_other;
  to_other.redirect_to = portal.origin() + "/elsewhere";
  portal.script("GET", "/me", to_other);
  portal.script("GET", "/elsewhere", ScriptedAnswer::json(200, {{"id", "u9"}}));
  auto r = api.me(cfg(), "t");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->user_id, "u9");

  TempDir dir;
  dir.write("secret", "{\"id\":\"leaked\"}");
  // The target holds a readable user record, so following this redirect would look like a success.
  // The error has to come from refusing the scheme, not from a missing or broken file.
  ScriptedAnswer to_file;
  to_file.redirect_to = "file://" + (dir.path() / "secret").string();
  portal.script("GET", "/me", to_file);
  auto r2 = api.me(cfg(), "t");
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().kind, Kind::Network);
}

TEST_F(ApiFixture, CancelFlagEndsHeldRequestPromptly) {
  auto gate = portal.gate("GET", "/sync/manifest");
  std::atomic<bool> cancel{false};
  std::thread t([&] {
    // Waiting for the arrival makes sure that the flag interrupts a request in flight and not one
    // that has yet to be sent.
    gate->wait_arrived(1);
    cancel = true;
  });
  auto r = api.manifest(cfg(), "t", &cancel);
  t.join();
  // The gate is still closed when manifest returns, so the held answer cannot be what ended the
  // call. A cancelled call is of kind Other, which sets it apart from a network failure.
  gate->open();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::other("dibatalkan"));
}

TEST_F(ApiFixture, ParallelRequestsShareTheClient) {
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  // Eight threads with five calls each make 40. A failed call is just not counted, so any failure
  // shows up as a lower sum after the joins.
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 5; ++k)
        if (api.manifest(cfg(), "t")) ++ok;
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 40);
}

}  // namespace
}  // namespace lantara::test
