/*
 * Checks which handler a request reaches and which requests are turned away: embedded files,
 * preflights, health, the session and pick routes, and forwarding. Method, origin and page proof
 * together decide whether a request may use the stored session or start a local operation. The
 * refusal tests look beyond the status: they read the portal's journal, the picker's call count
 * and the stored token to show that nothing happened on the side. Most requests go through call(),
 * while call_bare() sends one without the page proof.
 */
#include "bridge_fixture.h"

namespace lantara::test {
namespace {

using Router = BridgeTest;

const std::string kIndex = "<!doctype html><title>index</title>";
const std::string kLogo = "\x89PNG-logo-bytes";

TEST_F(Router, EmbeddedFilesAndFallbacks) {
  struct Case {
    const char* method;
    const char* path;
    uint16_t status;
    std::string type;
    std::string body;
  };
  const std::string html = "text/html; charset=utf-8";
  const std::string nf = R"({"error":"not found"})";
  const std::string json = "application/json; charset=utf-8";
  // A page path without a file of its own gets the index with status 200, but a missing script
  // below /_app is a 404. Doubled slashes and backslashes are evened out before the lookup, so
  // "//_app/version.json" and "/_app\version.json" find the same file. GET on exactly /favicon.ico
  // is a route of its own with type image/png; HEAD, or a doubled slash, reaches the embedded file
  // with image/x-icon. Route names match exactly: "/health/" is just another page path, and POST
  // to "/session/" is a 404.
  const Case cases[] = {
      {"GET", "/", 200, html, kIndex},
      {"GET", "", 200, html, kIndex},
      {"GET", "/login", 200, html, kIndex},
      {"GET", "/login?next=%2Fdrive", 200, html, kIndex},
      {"GET", "/health/", 200, html, kIndex},
      {"GET", "/pick-file", 200, html, kIndex},
      {"GET", "/_app/immutable/entry/app.js", 200, "application/javascript; charset=utf-8",
       "console.log('app')"},
      {"GET", "//_app/version.json", 200, json, R"({"version":"1"})"},
      {"GET", "/_app\\version.json", 200, json, R"({"version":"1"})"},
      {"GET", "/docs/guide.html", 200, html, "<p>guide</p>"},
      {"GET", "/_app/immutable/entry/missing.js", 404, json, nf},
      {"GET", "/drive/report.html", 200, html, kIndex},
      {"GET", "/INDEX.HTML", 404, json, nf},
      {"GET", "//", 200, html, kIndex},
      {"GET", "/favicon.ico", 200, "image/png", kLogo},
      {"HEAD", "/favicon.ico", 200, "image/x-icon", kLogo},
      {"GET", "//favicon.ico", 200, "image/x-icon", kLogo},
      {"GET", "/icon.png", 200, "image/png", kLogo},
      {"GET", "/logo-tevalo.png", 200, "image/png", kLogo},
      {"GET", "/logo-pemda.png", 200, "image/png", kLogo},
      {"GET", "/ttd-elektronik.png", 200, "image/png", "\x89PNG-sign"},
      {"HEAD", "/login", 200, html, kIndex},
      {"PUT", "/session", 404, json, nf},
      {"DELETE", "/x", 404, json, nf},
      {"PATCH", "/", 404, json, nf},
      {"POST", "/unknown", 404, json, nf},
      {"POST", "/session/", 404, json, nf},
  };
  for (const auto& c : cases) {
    auto r = call(c.method, c.path);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.method << " " << c.path;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.path;
    // Embedded files and the 404 answers carry no extra headers, unlike forwarded answers.
    EXPECT_TRUE(r.headers.empty()) << c.method << " " << c.path;
  }
}

TEST_F(Router, MissingIndexIsNotFound) {
  // A table without an index leaves the fallback nothing to serve, so a page path ends in a 404 as
  // well.
  static const WebAsset rows[] = {{"a.js", "x", {}, std::nullopt, std::nullopt}};
  EXPECT_EQ(serve_embedded(AssetTable(rows), "/login").status, 404);
}

// The bridge answers preflights itself, even for a foreign origin and an unknown path. One of the
// paths is a forwarded one, so the empty journal shows that it was not passed on.
TEST_F(Router, OptionsOnAnyPath) {
  for (const char* path : {"/", "/api/v1/me", "/session", "/nowhere?x=1"}) {
    auto r = call("OPTIONS", path, {}, {{"origin", "null"}});
    EXPECT_EQ(r.status, 204) << path;
    EXPECT_EQ(r.headers.size(), 3u);
  }
  EXPECT_EQ(portal.journal().size(), 0u);
}

TEST_F(Router, HealthAnswer) {
  // Compared as whole text, so the order of the keys counts too. Only the session flag changes
  // once a token is stored.
  EXPECT_EQ(call("GET", "/health").body,
            R"({"ok":true,"session":false,"tracked":0,"ui":"webview2-opd-spa","version":"0.7.0"})");
  store_session("tok");
  auto r = call("GET", "/health?x=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "application/json; charset=utf-8");
  EXPECT_EQ(r.body,
            R"({"ok":true,"session":true,"tracked":0,"ui":"webview2-opd-spa","version":"0.7.0"})");
}

TEST_F(Router, SlowRoutes) {
  // Method case and the query are ignored. The prefix must end at a segment border: /api/v1 counts
  // as slow, /api/v1x does not. OPTIONS on a forwarded path is not slow, as it never leaves the
  // bridge.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"GET", "/api/v1/me", true},  {"OPTIONS", "/api/v1/me", false},
      {"get", "/api/v1", true},     {"GET", "/api/v1x", false},
      {"POST", "/session", true},   {"GET", "/session", false},
      {"POST", "/pick-file", true}, {"POST", "/api/pick-folder", true},
      {"POST", "/nope", false},     {"GET", "/health", false},
      {"GET", "/", false},          {"POST", "/session?x", true},
  };
  for (const auto& [m, p, slow] : cases) EXPECT_EQ(route_is_slow(m, p), slow) << m << " " << p;
}

// Sandboxed frames send "null"; other pages their own origin. Neither may use the stored session.
TEST_F(Router, ForeignOriginsAreRefusedBeforeAnythingHappens) {
  store_session("stored-token");
  // Results are set so that a dialog, if one were opened, would succeed and be counted.
  picker->files = {"/tmp/a"};
  picker->folder = "/tmp";
  // The own origin is compared exactly: other letter case, a trailing slash or a longer host is
  // foreign. An empty value is refused too, although a missing header is accepted.
  const char* origins[] = {"null",
                           "https://evil.example",
                           "lantara://localhost.evil",
                           "LANTARA://LOCALHOST",
                           "lantara://localhost/",
                           ""};
  for (const char* origin : origins) {
    for (auto [method, path] :
         std::vector<std::pair<const char*, const char*>>{{"GET", "/api/v1/me"},
                                                          {"POST", "/api/v1/sync/files"},
                                                          {"POST", "/session"},
                                                          {"POST", "/pick-file"},
                                                          {"POST", "/api/pick-folder"}}) {
      auto r = call(method, path, R"({"access_token":"evil"})", {{"origin", origin}});
      EXPECT_EQ(r.status, 403) << origin << " " << path;
      EXPECT_EQ(r.content_type, "application/json; charset=utf-8");
      EXPECT_NE(r.body.find("\"error\""), std::string::npos);
    }
  }
  EXPECT_EQ(portal.journal().size(), 0u);
  EXPECT_EQ(picker->calls.load(), 0);
  // The request body offered another token to /session, so the old one still being there shows the
  // refusal came before the body was used.
  EXPECT_EQ(ctx.state.engine->session()->access_token, "stored-token");
  // Static files stay readable from anywhere: they hold no credential.
  EXPECT_EQ(call("GET", "/login", {}, {{"origin", "null"}}).status, 200);
  EXPECT_EQ(call("GET", "/health", {}, {{"origin", "null"}}).status, 200);
}

TEST_F(Router, OwnOriginAndNoOriginAreServed) {
  store_session("stored-token");
  // The first round sends no origin header at all, the second the page's own.
  for (std::optional<std::string> origin :
       {std::optional<std::string>{}, std::optional<std::string>{"lantara://localhost"}}) {
    HeaderMap h;
    if (origin) h["origin"] = *origin;
    auto r = call("GET", "/api/v1/me", {}, h);
    EXPECT_EQ(r.status, 200) << r.body;
  }
  auto seen = portal.requests("GET", "/me");
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& rq : seen) EXPECT_EQ(rq.header("Authorization"), "Bearer stored-token");
}

}  // namespace
}  // namespace lantara::test

namespace lantara::test {
namespace {

// A no-cors request, an <img>, a form post or a frame navigation carries no Origin and cannot
// carry the page's proof header: it gets neither the stored session nor a local operation.
TEST_F(Router, WithoutThePageProofNothingUsesTheStoredSession) {
  store_session("stored-token");
  picker->files = {"/tmp/a"};
  picker->folder = "/tmp";
  // Each set fails on one point: no proof, the own origin without proof, a wrong proof value, or a
  // correct proof beside a foreign origin. Proof and origin are both needed, and neither makes up
  // for the other.
  const HeaderMap unproven[] = {{},
                                {{"origin", "lantara://localhost"}},
                                {{std::string(kPageProofHeader), "0"}},
                                {{std::string(kPageProofHeader), "1"}, {"origin", "null"}},
                                {{std::string(kPageProofHeader), "1"},
                                 {"origin", "https://evil.example"}}};
  for (const auto& h : unproven) {
    for (const char* path : {"/session", "/pick-file", "/api/pick-file", "/pick-folder",
                             "/api/pick-folder"}) {
      auto r = call_bare("POST", path, R"({"access_token":"evil"})", h);
      EXPECT_EQ(r.status, 403) << path << " " << nlohmann::json(h).dump();
    }
  }
  EXPECT_EQ(picker->calls.load(), 0);
  EXPECT_EQ(ctx.state.engine->session()->access_token, "stored-token");
  EXPECT_EQ(portal.count("GET", "/me"), 0u) << "no hand-over started";

  // Forwarded, but only with what the request carries itself (the embed proxy's frames carry
  // their token in the address).
  call_bare("GET", "/api/v1/apps/7/embed/?token=frame-token");
  call_bare("GET", "/api/v1/me", {}, {{"origin", "lantara://localhost"}});
  auto seen = portal.journal();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& rq : seen) EXPECT_FALSE(rq.header("Authorization")) << rq.target;
  EXPECT_EQ(seen[0].target, "/api/v1/apps/7/embed/?token=frame-token");

  // The own page: the stored token, the hand-over, the pickers.
  portal.clear_journal();
  // The same routes with the proof in place, so the refusals above cannot come from the setup.
  EXPECT_EQ(call("GET", "/api/v1/me").status, 200);
  EXPECT_EQ(portal.requests("GET", "/me").at(0).header("Authorization"), "Bearer stored-token");
  EXPECT_EQ(call("POST", "/pick-file").status, 200);
  EXPECT_EQ(picker->calls.load(), 1);
  EXPECT_EQ(call("POST", "/session", R"({"access_token":"own"})").status, 200);
  EXPECT_EQ(ctx.state.engine->session()->access_token, "own");
}

TEST_F(Router, BodiesAreReadOnlyWhenTheyCannotHoldBlobParts) {
  const std::string proof(kPageProofHeader);
  // The method decides first: one that carries no body onward gives Skip, with or without proof.
  // For POST, PUT and PATCH a foreign origin gives Refuse even with proof, and the proof then
  // gives Read. Without proof only a POST of a URL-encoded form is read; its media type is matched
  // without regard to case or parameters, so "Application/X-WWW-Form-Urlencoded; charset=UTF-8"
  // passes while the same type on a PUT does not.
  const std::tuple<const char*, HeaderMap, BodyUse> cases[] = {
      {"POST", {{proof, "1"}}, BodyUse::Read},
      {"put", {{proof, "1"}, {"origin", "lantara://localhost"}}, BodyUse::Read},
      {"PATCH", {{proof, "1"}, {"content-type", "multipart/form-data; boundary=x"}}, BodyUse::Read},
      {"POST", {}, BodyUse::Refuse},
      {"POST", {{"content-type", "text/plain;charset=UTF-8"}}, BodyUse::Refuse},
      {"POST", {{"content-type", "multipart/form-data; boundary=x"}}, BodyUse::Refuse},
      {"PUT", {{"content-type", "application/x-www-form-urlencoded"}}, BodyUse::Refuse},
      {"POST", {{"content-type", "Application/X-WWW-Form-Urlencoded; charset=UTF-8"}},
       BodyUse::Read},
      {"POST",
       {{"content-type", "application/x-www-form-urlencoded"}, {"origin", "https://evil.example"}},
       BodyUse::Refuse},
      {"POST", {{proof, "1"}, {"origin", "null"}}, BodyUse::Refuse},
      {"GET", {}, BodyUse::Skip},
      {"DELETE", {{proof, "1"}}, BodyUse::Skip},
      {"HEAD", {}, BodyUse::Skip},
      {"OPTIONS", {}, BodyUse::Skip},
      {"PROPFIND", {{proof, "1"}}, BodyUse::Skip},
  };
  for (const auto& [method, headers, use] : cases)
    EXPECT_EQ(body_use(method, headers), use) << method << " " << nlohmann::json(headers).dump();
}

TEST_F(Router, MethodCaseIsNormalisedAndUnknownMethodsAre405) {
  portal.script("*", "/things", ScriptedAnswer::text(200, "ok", "text/plain").always());
  // The portal must see the upper-case form, whatever case the caller used.
  for (const char* m : {"patch", "Put", "delete"}) EXPECT_EQ(call(m, "/api/v1/things", "x").status, 200);
  auto j = portal.requests("*", "/things");
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0].method, "PATCH");
  EXPECT_EQ(j[0].body, "x");
  EXPECT_EQ(j[1].method, "PUT");
  EXPECT_EQ(j[2].method, "DELETE");
  // Emptied so that the final count covers only the unknown methods.
  portal.clear_journal();
  // The method is checked before the path, so static pages and /health answer 405 just as
  // forwarded paths do.
  for (const char* m : {"PROPFIND", "TRACE", "CONNECT", "INVALID"}) {
    for (const char* path : {"/api/v1/things", "/login", "/session", "/health"}) {
      auto r = call(m, path);
      EXPECT_EQ(r.status, 405) << m << " " << path;
      EXPECT_EQ(r.body, R"({"error":"method not allowed"})");
    }
  }
  EXPECT_EQ(portal.journal().size(), 0u) << "an unknown method is not turned into a GET";
}

}  // namespace
}  // namespace lantara::test
