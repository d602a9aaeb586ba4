/*
 * Pins down the exact answers the page depends on: content types by file extension, the fixed
 * preflight, not-found, JSON and error shapes, and header lookup. The tests call the answer
 * builders directly, without a router or engine, so a failure here points at the builders
 * themselves.
 */
#include <gtest/gtest.h>

#include "bridge/bridge_response.h"

namespace lantara {
namespace {

TEST(Answers, MimeTable) {
  // The last extension decides, in any letter case: "x.js.map" counts as "map", not "js". "README"
  // has no dot and is taken whole, but matches no known type, and "trailing." leaves an empty
  // extension; both fall back to the byte-stream type.
  const std::pair<const char*, const char*> cases[] = {
      {"app.js", "application/javascript; charset=utf-8"},
      {"x.MJS", "application/javascript; charset=utf-8"},
      {"index.html", "text/html; charset=utf-8"},
      {"a.HtM", "text/html; charset=utf-8"},
      {"s.css", "text/css; charset=utf-8"},
      {"logo.PNG", "image/png"},
      {"p.jpg", "image/jpeg"},
      {"p.jpeg", "image/jpeg"},
      {"i.svg", "image/svg+xml"},
      {"favicon.ico", "image/x-icon"},
      {"f.ttf", "font/ttf"},
      {"f.woff", "font/woff"},
      {"f.woff2", "font/woff2"},
      {"p.webp", "image/webp"},
      {"_app/version.json", "application/json; charset=utf-8"},
      {"x.js.map", "application/json; charset=utf-8"},
      {"r.txt", "text/plain; charset=utf-8"},
      {"m.wasm", "application/wasm"},
      {"archive.tar.gz", "application/octet-stream"},
      {"js", "application/javascript; charset=utf-8"},  // no dot: the whole name is the extension
      {"README", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(mime_for_extension(name), type) << name;
}

TEST(Answers, FixedShapes) {
  auto opt = options_answer();
  EXPECT_EQ(opt.status, 204);
  EXPECT_EQ(opt.content_type, "text/plain");
  EXPECT_TRUE(opt.body.empty());
  // The entries below are read by index, so a shorter list has to stop the test here.
  ASSERT_EQ(opt.headers.size(), 3u);
  EXPECT_EQ(opt.headers[0],
            (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"}));
  EXPECT_EQ(opt.headers[1].second, "GET,POST,PUT,PATCH,DELETE,OPTIONS");
  // The page proof header is missing from this list on purpose: a preflight that asks for it must
  // not succeed.
  EXPECT_EQ(opt.headers[2].second, "Content-Type,Authorization,X-Content-SHA256");

  auto nf = not_found_answer();
  EXPECT_EQ(nf.status, 404);
  EXPECT_EQ(nf.body, R"({"error":"not found"})");
  EXPECT_EQ(nf.content_type, "application/json; charset=utf-8");

  auto js = json_answer(nlohmann::json{{"z", 1}, {"a", {{"y", true}, {"b", nullptr}}}});
  EXPECT_EQ(js.status, 200);
  // The JSON library keeps object keys sorted, so "z", given first, is written last, in nested
  // objects too.
  EXPECT_EQ(js.body, R"({"a":{"b":null,"y":true},"z":1})");
  EXPECT_TRUE(js.headers.empty());

  EXPECT_EQ(error_answer(502, "Couldn't connect").body, R"({"error":"Couldn't connect"})");
}

TEST(Answers, RequestHeaderIsCaseInsensitive) {
  // The stored names are lower-case while the lookups vary in case.
  HeaderMap h{{"authorization", "Bearer a"}, {"x-content-sha256", "ff"}};
  EXPECT_EQ(request_header(h, "Authorization"), "Bearer a");
  EXPECT_EQ(request_header(h, "X-CONTENT-SHA256"), "ff");
  EXPECT_FALSE(request_header(h, "content-type").has_value());
}

}  // namespace
}  // namespace lantara
