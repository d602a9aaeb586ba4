/*
 * Runs literal requests and answers through the conversions on either side of the router. On the
 * way in, method and URI text become router input, or nothing when the host is not ours; on the
 * way out, a router answer gains fixed headers and is checked before it is sent. No server or
 * state is shared, so the tests can run in any order. The tables stream their input after a failed
 * check, which tells which row broke.
 */
#include "app/scheme_exchange.h"

#include <gtest/gtest.h>

namespace lantara {
namespace {

// Arguments are passed on by position, and method and uri are both strings, so swapping them would
// still compile.
SchemeRequest req(std::string method, std::string uri,
                  std::vector<std::pair<std::string, std::string>> headers = {},
                  std::string body = {}) {
  return SchemeRequest{std::move(method), std::move(uri), std::move(headers), std::move(body)};
}

// Standard methods in any case are normalised; others keep their name so the router can answer
// 405 instead of quietly turning them into a GET.
TEST(SchemeExchange, MethodNames) {
  // Unknown names are upper-cased too, as propfind shows. Empty text, or text with a space or line
  // break, gives INVALID instead of being cut down to a usable part: "GET /x" does not become GET.
  const std::pair<const char*, const char*> cases[] = {
      {"OPTIONS", "OPTIONS"}, {"GET", "GET"},       {"POST", "POST"},         {"PUT", "PUT"},
      {"DELETE", "DELETE"},   {"HEAD", "HEAD"},     {"PATCH", "PATCH"},       {"patch", "PATCH"},
      {"Delete", "DELETE"},   {"TRACE", "TRACE"},   {"propfind", "PROPFIND"}, {"", "INVALID"},
      {"GET /x", "INVALID"},  {"A\nB", "INVALID"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(method_text(in), out) << in;
}

TEST(SchemeExchange, PathAndQueryFromUri) {
  // nullopt means the URI is not ours. Scheme and host must match whole, so localhost.evil and an
  // added port are refused. A missing path becomes "/", which turns ?x=1 into /?x=1; the fragment
  // is dropped and percent escapes stay encoded.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"lantara://localhost/login?x=1", "/login?x=1"},
      {"lantara://localhost", "/"},
      {"lantara://localhost/", "/"},
      {"lantara://localhost?x=1", "/?x=1"},
      {"lantara://localhost/a%20b/c?q=%2F", "/a%20b/c?q=%2F"},
      {"lantara://localhost/grid#top", "/grid"},
      {"lantara://other/login", std::nullopt},
      {"lantara://localhost.evil/login", std::nullopt},
      {"lantara://localhost:8080/login", std::nullopt},
      {"http://localhost/login", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(local_path_of(uri), path) << uri;
}

TEST(SchemeExchange, HeaderFiltering) {
  // Six headers go in and three come out. X-A and x-a share one lower-case key and the later value
  // wins; X-Name is dropped for its non-ASCII bytes and X-Del for the 0x7F control byte, while a
  // tab is allowed.
  auto h = collect_headers({{"X-A", "1"},
                            {"x-a", "2"},
                            {"X-Name", "laporan \xC3\xA9t\xC3\xA9.pdf"},
                            {"X-Tab", "a\tb"},
                            {"X-Del", "a\x7F"},
                            {"Authorization", "Bearer t"}});
  EXPECT_EQ(h.size(), 3u);
  EXPECT_EQ(h.at("x-a"), "2");
  EXPECT_EQ(h.at("x-tab"), "a\tb");
  EXPECT_EQ(h.at("authorization"), "Bearer t");
  EXPECT_FALSE(h.count("x-name"));
  EXPECT_FALSE(h.count("x-del"));
}

TEST(SchemeExchange, RouterInputAndLogLine) {
  auto in = to_router_input(
      req("PATCH", "lantara://localhost/api/v1/folders/9?x=1", {}, std::string(20, 'b')));
  ASSERT_TRUE(in);
  EXPECT_EQ(in->method, "PATCH");
  EXPECT_EQ(in->path, "/api/v1/folders/9?x=1");
  EXPECT_EQ(in->body.size(), 20u);
  // The router path above keeps ?x=1, but the log line leaves the query out of both the URI and
  // the path, and gives the body as a length alone.
  EXPECT_EQ(protocol_log_line(*in),
            "PATCH lantara://localhost/api/v1/folders/9 path=/api/v1/folders/9 body_len=20\n");

  auto trace = to_router_input(req("TRACE", "lantara://localhost"));
  ASSERT_TRUE(trace);
  EXPECT_EQ(protocol_log_line(*trace), "TRACE lantara://localhost/ path=/ body_len=0\n");

  EXPECT_FALSE(to_router_input(req("GET", "lantara://evil/")));
}

TEST(SchemeExchange, AnswerCarriesFixedHeadersThenOwn) {
  auto a = to_scheme_answer(options_answer());
  EXPECT_EQ(a.status, 204);
  // Five fixed headers come first, then the three of options_answer itself. The two sets are not
  // merged, so each of the three names below is seen twice.
  ASSERT_EQ(a.headers.size(), 8u);
  EXPECT_EQ(a.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/plain"}));
  EXPECT_EQ(a.headers[1], (std::pair<std::string, std::string>{"Cache-Control", "no-cache"}));
  for (const char* name : {"Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
                           "Access-Control-Allow-Headers"}) {
    int seen = 0;
    for (const auto& h : a.headers) seen += h.first == name;
    EXPECT_EQ(seen, 2) << name;
  }
}

TEST(SchemeExchange, StatusClamp) {
  // Codes from 100 to 999 pass unchanged and anything outside becomes 500; 99 and 1000 sit just
  // past the two ends.
  const std::pair<uint16_t, uint16_t> cases[] = {{99, 500},  {100, 100},  {404, 404},
                                                 {999, 999}, {1000, 500}, {0, 500}};
  for (const auto& [in, out] : cases) {
    BridgeResponse r = error_answer(in, "x");
    auto a = to_scheme_answer(r);
    EXPECT_EQ(a.status, out) << in;
    EXPECT_EQ(a.body, R"({"error":"x"})") << "the router's body is kept";
    EXPECT_EQ(a.headers.size(), 5u);
  }
}

TEST(SchemeExchange, UnsendableAnswerBecomesResponseError) {
  // One bad header is enough to spoil the whole answer. The explicit length 3 keeps the bytes
  // after the NUL; without it the string would end at "a" and the row would test nothing.
  const std::pair<std::string, std::string> bad[] = {{"X-Bad", "a\r\nSet-Cookie: x=1"},
                                                     {"Bad Name", "v"},
                                                     {"", "v"},
                                                     {"X-Nul", std::string("a\0b", 3)}};
  for (const auto& h : bad) {
    BridgeResponse r = json_answer(nlohmann::json{{"ok", true}});
    r.headers.push_back(h);
    auto a = to_scheme_answer(r);
    EXPECT_EQ(a.status, 500);
    // Even the fixed headers are gone, so nothing of the refused answer is sent on.
    EXPECT_TRUE(a.headers.empty());
    EXPECT_EQ(a.body, "response error");
    EXPECT_EQ(a.body.size(), 14u);
  }
  BridgeResponse r;
  // The content type ends up as a header value, so a line break in it is refused just like one in
  // the header list.
  r.content_type = "text/html\n";
  EXPECT_EQ(to_scheme_answer(r).body, "response error");
}

TEST(SchemeExchange, ForeignHostIsNotFound) {
  auto a = foreign_host_answer();
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, R"({"error":"not found"})");
}

}  // namespace
}  // namespace lantara
