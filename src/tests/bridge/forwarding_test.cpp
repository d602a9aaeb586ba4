#include "bridge/forwarding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "bridge_fixture.h"
#include "support/loopback.h"

namespace lantara::test {
namespace {

TEST(ForwardTarget, BaseUrlForms) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"https://portal.example/api/v1", "/api/v1/folders/roots",
       "https://portal.example/api/v1/folders/roots"},
      {"https://portal.example/api/v1/", "/api/v1/folders/roots",
       "https://portal.example/api/v1/folders/roots"},
      {"https://portal.example/api/v1///", "/api/v1/x", "https://portal.example/api/v1/x"},
      {"https://portal.example", "/api/v1/folders/roots",
       "https://portal.example/api/v1/folders/roots"},
      {"https://portal.example/", "/api/v1/folders/roots",
       "https://portal.example/api/v1/folders/roots"},
      {"https://portal.example/base", "/api/v1/me", "https://portal.example/base/api/v1/me"},
      {"https://p.example/api/v1/x/api/v1/y", "/api/v1/me", "https://p.example/api/v1/x/api/v1/me"},
      {"https://p.example/api/v1", "/api/v1/s?q=a%20b&x=%2F",
       "https://p.example/api/v1/s?q=a%20b&x=%2F"},
      {"https://p.example/api/v1", "api/v1/me", "https://p.example/api/v1/me"},
  };
  for (const auto& [base, path, target] : cases)
    EXPECT_EQ(forward_target(base, path), target) << base << path;
}

TEST(ForwardTarget, AuthorizationChoice) {
  HeaderMap page{
      {"authorization", "Bearer page"}, {"content-type", "text/plain"}, {"x-content-sha256", "ab"}};
  auto job =
      prepare_forward("http://h/api/v1", std::string("stored"), "PUT", "/api/v1/x", "b", page);
  EXPECT_EQ(job.authorization, "Bearer page");
  EXPECT_EQ(job.content_type, "text/plain");
  EXPECT_EQ(job.content_sha256, "ab");
  EXPECT_EQ(
      prepare_forward("http://h", std::string("stored"), "GET", "/api/v1/x", "", {}).authorization,
      "Bearer stored");
  EXPECT_FALSE(prepare_forward("http://h", std::nullopt, "GET", "/api/v1/x", "", {}).authorization);
}

using Forwarding = BridgeTest;

TEST_F(Forwarding, ReachesThePortalForEveryBaseForm) {
  store_session("tok");
  for (const std::string& base : {portal.base_url(), portal.base_url() + "/", portal.origin()}) {
    set_base(base);
    portal.clear_journal();
    auto r = call("GET", "/api/v1/me?x=%20y");
    EXPECT_EQ(r.status, 200) << base;
    auto j = portal.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].target, "/api/v1/me?x=%20y") << base;
  }
}

TEST_F(Forwarding, PassesOnlyThreeHeaders) {
  portal.script("PUT", "/sync/files/f1/content", ScriptedAnswer::json(200, {{"file_id", "f1"}}));
  const std::string body("\x00\x01\xff payload", 11);
  auto r = call("PUT", "/api/v1/sync/files/f1/content", body,
                {{"authorization", "Bearer page-token"},
                 {"content-type", "application/octet-stream"},
                 {"x-content-sha256", "abc123"},
                 {"cookie", "a=b"},
                 {"user-agent", "WebKit"},
                 {"x-other", "1"},
                 {"accept", "application/json"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"file_id":"f1"})");
  auto j = portal.requests("PUT", "/sync/files/f1/content");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].body, body);
  EXPECT_EQ(j[0].header("Authorization"), "Bearer page-token");
  EXPECT_EQ(j[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(j[0].header("X-Content-SHA256"), "abc123");
  for (const char* absent : {"Cookie", "User-Agent", "X-Other", "Accept", "Origin"})
    EXPECT_FALSE(j[0].header(absent)) << absent;
}

TEST_F(Forwarding, StoredTokenOnlyWithoutPageAuthorization) {
  store_session("stored");
  call("GET", "/api/v1/me");
  call("GET", "/api/v1/me", {}, {{"authorization", "Bearer mine"}});
  auto j = portal.requests("GET", "/me");
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0].header("Authorization"), "Bearer stored");
  EXPECT_EQ(j[1].header("Authorization"), "Bearer mine");
}

TEST_F(Forwarding, NoSessionNoAuthorization) {
  portal.script("GET", "/folders/roots", ScriptedAnswer::json(401, {{"error", "token wajib"}}));
  auto r = call("GET", "/api/v1/folders/roots");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, R"({"error":"token wajib"})");
  auto j = portal.requests("GET", "/folders/roots");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_FALSE(j[0].header("Authorization"));
  EXPECT_FALSE(ctx.state.engine->session()) << "a 401 neither refreshes nor stores anything";
}

TEST_F(Forwarding, MethodsAndBodies) {
  portal.script("*", "/things", ScriptedAnswer::text(200, "abc", "text/plain").always());
  auto head = call("HEAD", "/api/v1/things");
  EXPECT_EQ(head.body, "abc");
  call("DELETE", "/api/v1/things", "must not travel");
  call("POST", "/api/v1/things");
  call("PATCH", "/api/v1/things", R"({"a":1})", {{"content-type", "application/json"}});
  auto j = portal.requests("*", "/things");
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0].method, "GET");
  EXPECT_EQ(j[1].method, "DELETE");
  EXPECT_EQ(j[1].body, "");
  EXPECT_EQ(j[2].method, "POST");
  EXPECT_EQ(j[2].header("Content-Length"), "0");
  EXPECT_FALSE(j[2].header("Content-Type")) << "no invented content type";
  EXPECT_EQ(j[3].method, "PATCH");
  EXPECT_EQ(j[3].body, R"({"a":1})");
  EXPECT_EQ(j[3].header("Content-Type"), "application/json");
}

TEST_F(Forwarding, AnswerHeadersOtherThanContentTypeAreDropped) {
  ScriptedAnswer a = ScriptedAnswer::text(201, "made", "text/csv; charset=utf-8");
  a.headers = {{"Set-Cookie", "s=1"}, {"Content-Disposition", "attachment; filename=a.csv"}};
  portal.script("POST", "/export", a);
  auto r = call("POST", "/api/v1/export", "x", {{"content-type", "text/plain"}});
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.content_type, "text/csv; charset=utf-8");
  EXPECT_EQ(r.body, "made");
  EXPECT_TRUE(r.headers.empty());
}

// Answers one connection with a fixed raw HTTP answer (the fake portal always sends a type).
class RawServer {
 public:
  explicit RawServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = bind_loopback(port_, 4);
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string got;
      char buf[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }

 private:
  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(Forwarding, MissingEmptyOrUnreadableContentTypeIsOctetStream) {
  for (const std::string& type_line :
       {std::string(), std::string("Content-Type: \r\n"),
        std::string("Content-Type: text/plain; name=\xC3\xA9\r\n")}) {
    RawServer raw("HTTP/1.1 200 OK\r\n" + type_line +
                  "Content-Length: 5\r\nConnection: close\r\n\r\nbytes");
    set_base(raw.base());
    auto r = call("GET", "/api/v1/raw");
    EXPECT_EQ(r.status, 200) << type_line;
    EXPECT_EQ(r.content_type, "application/octet-stream") << type_line;
    EXPECT_EQ(r.body, "bytes");
  }
}

TEST_F(Forwarding, ClosedPortIsBadGateway) {
  std::string dead;
  {
    FakePortal gone;
    dead = gone.base_url();
  }
  set_base(dead);
  auto r = call("GET", "/api/v1/me");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.content_type, "application/json; charset=utf-8");
  auto body = nlohmann::json::parse(r.body);
  ASSERT_TRUE(body["error"].is_string());
  EXPECT_FALSE(body["error"].get<std::string>().empty());
}

TEST_F(Forwarding, TimeOutIsBadGateway) {
  ctx.forward_timeouts.total = std::chrono::milliseconds(300);
  ScriptedAnswer slow = ScriptedAnswer::json(200, {{"ok", true}});
  slow.delay = std::chrono::milliseconds(3000);
  portal.script("GET", "/slow", slow);
  auto r = call("GET", "/api/v1/slow");
  EXPECT_EQ(r.status, 502);
  EXPECT_NE(r.body.find("\"error\""), std::string::npos);
}

TEST_F(Forwarding, UnusableBaseUrlIsBadGateway) {
  set_base("portal-without-scheme");
  EXPECT_EQ(call("GET", "/api/v1/me").status, 502);
}

}  // namespace
}  // namespace lantara::test
