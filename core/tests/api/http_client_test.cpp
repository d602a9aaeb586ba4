// The HTTP client on its own, as the desktop's forwarding uses it.
#include "api_test_support.h"
#include "util/text.h"

namespace lantara::test {
namespace {

using Kind = HttpFailure::Kind;

// Sends plain requests through the ApiClient's own HttpClient, so these tests see the transport
// without the reading of records on top of it.
class Http : public ApiFixture {
 protected:
  // The path is put after the portal's base URL, so "/echo" arrives as "/api/v1/echo"; scripts and
  // journal look-ups use the short form.
  HttpRequest req(std::string method, std::string path) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = portal.base_url() + path;
    return r;
  }
  HttpClient& http() { return api.http(); }
};

TEST_F(Http, MethodsBodiesAndHeaders) {
  // Any method matches and the answer is sticky, because the loop below sends six requests to it.
  // The query is no part of the script's path.
  portal.script("*", "/echo", ScriptedAnswer::json(200, {{"ok", true}}).always());
  struct Case {
    std::string method, body, content_type;
  } cases[] = {{"GET", "", ""},          {"DELETE", "", ""},
               {"POST", "", ""},         {"POST", "a=1", ""},
               {"PATCH", "{}", "application/json"},
               {"PUT", "raw", "application/octet-stream"}};
  for (const auto& c : cases) {
    // Each round starts with an empty journal, so exactly one entry afterwards also shows that
    // nothing was sent twice.
    portal.clear_journal();
    HttpRequest r = req(c.method, "/echo?x=1&y=%2F");
    r.body = c.body;
    if (!c.content_type.empty()) r.headers.emplace_back("Content-Type", c.content_type);
    r.headers.emplace_back("X-Custom", "v");
    auto res = http().send(r);
    ASSERT_TRUE(res) << c.method << " " << res.error().description;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->header("content-type"), "application/json");
    auto j = portal.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].method, c.method);
    // The query must arrive as it was written: decoding %2F to a slash, or encoding it again to
    // %252F, would change what the server reads.
    EXPECT_EQ(j[0].target, "/api/v1/echo?x=1&y=%2F");
    EXPECT_EQ(j[0].body, c.body);
    EXPECT_EQ(j[0].header("X-Custom"), "v");
    // Never libcurl's form label for a body the caller did not label.
    EXPECT_EQ(j[0].header("Content-Type"),
              c.content_type.empty() ? std::nullopt : std::optional<std::string>(c.content_type))
        << c.method;
  }
}

// A value holding a line break costs that header alone. It is left out whole, not shortened to
// "a", while the request itself and its other headers still go out.
TEST_F(Http, HeaderValuesCannotInjectLines) {
  portal.script("GET", "/h", ScriptedAnswer::empty(204));
  HttpRequest r = req("GET", "/h");
  r.headers.emplace_back("X-Evil", "a\r\nX-Injected: 1");
  r.headers.emplace_back("X-Fine", "ok");
  auto res = http().send(r);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  auto got = portal.journal().at(0);
  EXPECT_FALSE(got.header("X-Injected"));
  EXPECT_FALSE(got.header("X-Evil"));
  EXPECT_EQ(got.header("X-Fine"), "ok");
}

TEST_F(Http, EmptyHeaderValueRemovesTheHeader) {
  portal.script("POST", "/h", ScriptedAnswer::empty(204));
  HttpRequest r = req("POST", "/h");
  r.body = "x";
  // libcurl adds Accept, and a Content-Type for a POST body, by itself. An empty value therefore
  // has to suppress a default as well as drop a header such as X-Empty that exists only here.
  r.headers = {{"User-Agent", ""}, {"Accept", ""}, {"Content-Type", ""}, {"X-Empty", ""}};
  ASSERT_TRUE(http().send(r));
  auto got = portal.journal().at(0);
  for (const char* h : {"User-Agent", "Accept", "Content-Type", "X-Empty"})
    EXPECT_FALSE(got.header(h)) << h;
  EXPECT_EQ(got.body, "x");
}

TEST_F(Http, StreamingSinkAndHeadersCallback) {
  portal.script("GET", "/big", ScriptedAnswer::text(200, std::string(200000, 'z'), "application/octet-stream"));
  portal.script("GET", "/err", ScriptedAnswer::json(500, {{"error", "x"}}));
  size_t got = 0;
  int seen_status = 0;
  bool headers_before_body = true;
  SendOptions o;
  o.on_headers = [&](int s, const HttpHeaders& h) {
    seen_status = s;
    std::string len;
    for (const auto& [k, v] : h)
      if (equals_ci(k, "content-length")) len = v;
    // 13 is the length of {"error":"x"}, the body that the /err script sends.
    EXPECT_EQ(len, s == 200 ? "200000" : "13");
  };
  o.sink = [&](std::string_view c) {
    // seen_status is still 0 until on_headers has run, so a chunk that came before the headers
    // would be caught here.
    if (seen_status == 0) headers_before_body = false;
    got += c.size();
    return true;
  };
  auto r = http().send(req("GET", "/big"), o);
  ASSERT_TRUE(r);
  EXPECT_EQ(seen_status, 200);
  EXPECT_TRUE(headers_before_body);
  EXPECT_EQ(got, 200000u);
  EXPECT_TRUE(r->body.empty());

  got = 0;
  // Same options, but a 500: with sink_only_success at its default the error body passes the sink
  // by and is kept in the response, where a caller can read the server's message.
  auto e = http().send(req("GET", "/err"), o);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 500);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(e->body, "{\"error\":\"x\"}");

  // The first /err script was used up by the request above, so it is set again. With
  // sink_only_success off the same 13 bytes now go to the sink.
  portal.script("GET", "/err", ScriptedAnswer::json(500, {{"error", "x"}}));
  o.sink_only_success = false;
  auto all = http().send(req("GET", "/err"), o);
  ASSERT_TRUE(all);
  EXPECT_EQ(got, 13u);
}

TEST_F(Http, BodyFileIsStreamedWithItsLength) {
  TempDir d;
  auto p = d.write("f.bin", std::string(100000, 'q'));
  portal.script("POST", "/up", ScriptedAnswer::empty(201));
  HttpRequest r = req("POST", "/up");
  r.body_file = p;
  r.headers.emplace_back("Content-Type", "application/octet-stream");
  auto res = http().send(r);
  ASSERT_TRUE(res) << res.error().description;
  EXPECT_EQ(res->status, 201);
  auto got = portal.journal().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.body.size(), 100000u);
  EXPECT_EQ(got.header("Content-Length"), "100000");

  // A file that cannot be opened must fail before anything is sent, so the journal still holds
  // only the upload above. Error 2 is ENOENT, no such file.
  r.body_file = d / "missing";
  auto missing = http().send(r);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::BodySource);
  EXPECT_NE(missing.error().description.find("(os error 2)"), std::string::npos);
  EXPECT_EQ(portal.journal().size(), 1u);
}

TEST_F(Http, BodyFileIsSentAgainWhereARedirectLeads) {
  // A body read from a file is rewound for the new location (307 and 308 keep the method and
  // the body), not given up as a failed send.
  TempDir d;
  std::string content(300000, '\0');
  // 251 shares no factor with the usual buffer sizes, so a block that is lost, repeated or sent
  // from the wrong offset changes the bytes. Byte 65536, for instance, is 25 and not 0 again.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  auto p = d.write("f.bin", content);
  for (int status : {307, 308}) {
    SCOPED_TRACE(status);
    portal.clear_journal();
    ScriptedAnswer moved;
    moved.status = status;
    moved.redirect_to = "/api/v1/baru";
    portal.script("PUT", "/lama", moved);
    portal.script("PUT", "/baru", ScriptedAnswer::empty(201));
    HttpRequest r = req("PUT", "/lama");
    r.body_file = p;
    r.headers.emplace_back("Content-Type", "application/octet-stream");
    auto res = http().send(r);
    ASSERT_TRUE(res) << res.error().description;
    EXPECT_EQ(res->status, 201);
    const auto sent = portal.requests("PUT", "/baru");
    ASSERT_EQ(sent.size(), 1u);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print 300000 bytes twice.
    EXPECT_TRUE(sent[0].body == content);
    EXPECT_EQ(sent[0].header("Content-Length"), std::to_string(content.size()));
  }
}

TEST_F(Http, CutBodyIsReportedOnTheResponse) {
  ScriptedAnswer a = ScriptedAnswer::text(200, "0123456789", "text/plain");
  // The answer breaks off after 3 of its 10 bytes. The status has arrived by then, so send returns
  // a response and not a failure; a caller that looks at the status alone would take the part for
  // the whole, and must check body_complete too.
  a.cut_after = 3;
  portal.script("GET", "/cut", a);
  auto r = http().send(req("GET", "/cut"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_FALSE(r->body_complete);
  EXPECT_FALSE(r->body_error.empty());
  ASSERT_TRUE(r->body_failure);
}

TEST_F(Http, UrlChecks) {
  EXPECT_TRUE(is_http_url("HTTPS://x"));
  EXPECT_TRUE(is_http_url("http://x"));
  EXPECT_FALSE(is_http_url("file:///etc/passwd"));
  EXPECT_FALSE(is_http_url("httpx://x"));
  EXPECT_FALSE(is_http_url(" http://x"));
  HttpRequest r;
  // A scheme other than http or https is refused by send itself, not only by is_http_url.
  r.url = "gopher://127.0.0.1/";
  auto res = http().send(r);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, Kind::Other);
  // The percent sign is encoded as well, so text that already looks encoded is taken literally.
  // "." is encoded because URL handling would remove it as a dot segment; "..." is no dot segment
  // and stays. "ü" gives one escape for each of its two UTF-8 bytes.
  EXPECT_EQ(encode_path_segment("a/b?c#d%e f"), "a%2Fb%3Fc%23d%25e%20f");
  EXPECT_EQ(encode_path_segment("."), "%2E");
  EXPECT_EQ(encode_path_segment("..."), "...");
  EXPECT_EQ(encode_path_segment("ü"), "%C3%BC");
}

TEST_F(Http, TooManyRedirectsIsAFailure) {
  ScriptedAnswer loop;
  loop.redirect_to = "/api/v1/loop";
  // The answer points back at its own path and is sticky, so only the client's limit ends the
  // chain.
  portal.script("GET", "/loop", loop.always());
  auto r = http().send(req("GET", "/loop"));
  ASSERT_FALSE(r);
  EXPECT_EQ(portal.count("GET", "/loop"), 11u);  // the first request and ten redirects
}

}  // namespace
}  // namespace lantara::test
