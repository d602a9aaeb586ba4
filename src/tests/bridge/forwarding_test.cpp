/*
 * Checks the way of an /api/v1 request from the bridge to an HTTP server and back: how the address
 * is joined, which headers and body travel, when a redirect is followed and which failures turn
 * into a 502. The address and redirect rules are pure functions tested with tables. The fixture
 * tests set the base URL, session and scripted answers first, then send a request and read the
 * fake portal's journal to see what arrived. Two small socket servers stand in for the portal
 * where raw header bytes or a very large answer matter.
 */
#include "bridge/forwarding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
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

// The page's own authorization wins over the stored token and is passed on as it stands, while the
// stored token gets "Bearer " put before it.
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
  // With neither source the field stays unset, which is not the same as an empty header value.
  EXPECT_FALSE(prepare_forward("http://h", std::nullopt, "GET", "/api/v1/x", "", {}).authorization);
}

using Forwarding = BridgeTest;

// The bare origin must lead to the same target as the full base URL, with or without a trailing
// slash.
TEST_F(Forwarding, ReachesThePortalForEveryBaseForm) {
  store_session("tok");
  for (const std::string& base : {portal.base_url(), portal.base_url() + "/", portal.origin()}) {
    set_base(base);
    // Cleared in each round so that the count of one below belongs to this base alone.
    portal.clear_journal();
    auto r = call("GET", "/api/v1/me?x=%20y");
    EXPECT_EQ(r.status, 200) << base;
    auto j = portal.journal();
    // ASSERT rather than EXPECT: the next line would index an empty vector if nothing had arrived.
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].target, "/api/v1/me?x=%20y") << base;
  }
}

TEST_F(Forwarding, PassesOnlyThreeHeaders) {
  portal.script("PUT", "/sync/files/f1/content", ScriptedAnswer::json(200, {{"file_id", "f1"}}));
  // The length is given because the body starts with a zero byte; without it the string would be
  // empty. It counts three raw bytes plus the eight of " payload".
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
  // A header that is not on the short list of three is dropped without an error, so the request
  // still succeeds.
  for (const char* absent : {"Cookie", "User-Agent", "X-Other", "Accept", "Origin"})
    EXPECT_FALSE(j[0].header(absent)) << absent;
}

// The journal keeps the order of arrival, so entry 0 is the call without its own header and entry
// 1 the call with it.
TEST_F(Forwarding, StoredTokenOnlyWithoutPageAuthorization) {
  store_session("stored");
  call("GET", "/api/v1/me");
  call("GET", "/api/v1/me", {}, {{"authorization", "Bearer mine"}});
  auto j = portal.requests("GET", "/me");
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0].header("Authorization"), "Bearer stored");
  EXPECT_EQ(j[1].header("Authorization"), "Bearer mine");
}

// An error status from the portal is a normal answer here: status and body come back unchanged,
// unlike a failed connection, which becomes a 502.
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
  // One script has to serve four calls with different methods, hence the wildcard and always().
  portal.script("*", "/things", ScriptedAnswer::text(200, "abc", "text/plain").always());
  auto head = call("HEAD", "/api/v1/things");
  EXPECT_EQ(head.body, "abc");
  call("DELETE", "/api/v1/things", "must not travel");
  call("POST", "/api/v1/things");
  call("PATCH", "/api/v1/things", R"({"a":1})", {{"content-type", "application/json"}});
  auto j = portal.requests("*", "/things");
  ASSERT_EQ(j.size(), 4u);
  // The HEAD call reaches the portal as a GET, which is why its answer above has a body.
  EXPECT_EQ(j[0].method, "GET");
  EXPECT_EQ(j[1].method, "DELETE");
  // The DELETE is forwarded, but the body given to it is left behind.
  EXPECT_EQ(j[1].body, "");
  EXPECT_EQ(j[2].method, "POST");
  // A POST without a body still states its length as zero.
  EXPECT_EQ(j[2].header("Content-Length"), "0");
  EXPECT_FALSE(j[2].header("Content-Type")) << "no invented content type";
  EXPECT_EQ(j[3].method, "PATCH");
  EXPECT_EQ(j[3].body, R"({"a":1})");
  EXPECT_EQ(j[3].header("Content-Type"), "application/json");
}

TEST_F(Forwarding, AnswerHeadersOtherThanContentTypeAreDropped) {
  // A status other than 200 and a content type with a parameter show that both are copied whole
  // rather than rebuilt.
  ScriptedAnswer a = ScriptedAnswer::text(201, "made", "text/csv; charset=utf-8");
  a.headers = {{"Set-Cookie", "s=1"}, {"Content-Disposition", "attachment; filename=a.csv"}};
  portal.script("POST", "/export", a);
  auto r = call("POST", "/api/v1/export", "x", {{"content-type", "text/plain"}});
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.content_type, "text/csv; charset=utf-8");
  EXPECT_EQ(r.body, "made");
  // Only the mark that keeps the web view from reading the answer as another type.
  EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                           {"X-Content-Type-Options", "nosniff"}}));
}

// Answers one connection with a fixed raw HTTP answer (the fake portal always sends a type).
class RawServer {
 public:
  // The socket is bound before the thread starts, so port_ is known when base() is called and a
  // client can connect before accept() runs. The thread works on this object's members through
  // `this`, which is why the destructor has to join it.
  explicit RawServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = bind_loopback(port_, 4);
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      // Reached when the destructor shuts the listener down before a client came; the thread then
      // simply ends.
      if (c < 0) return;
      std::string got;
      char buf[4096];
      // The request head may arrive in several pieces, so they are gathered until the blank line
      // that ends it. MSG_NOSIGNAL on the send below turns a vanished client into an error return
      // instead of a SIGPIPE that would end the test process.
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  // The shutdown wakes a thread still blocked in accept(); closing the descriptor alone may leave
  // it waiting, and the join would then hang.
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Destroying a std::thread that is still joinable terminates the process.
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }

 private:
  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The three cases are no header line, a blank value and a value with bytes outside ASCII. Only the
// type is replaced; status and body still arrive.
TEST_F(Forwarding, MissingEmptyOrUnreadableContentTypeIsOctetStream) {
  for (const std::string& type_line :
       {std::string(), std::string("Content-Type: \r\n"),
        std::string("Content-Type: text/plain; name=\xC3\xA9\r\n")}) {
    // A new server for each round, since each one accepts a single connection. Its Content-Length
    // of 5 matches the body "bytes".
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
    // The portal lives only inside this block, so its address was valid a moment ago and nothing
    // listens there afterwards.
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

// The limit of 300 ms is a tenth of the scripted delay, so it is the limit and not the answer that
// ends the call.
TEST_F(Forwarding, TimeOutIsBadGateway) {
  ctx.forward_timeouts.total = std::chrono::milliseconds(300);
  ScriptedAnswer slow = ScriptedAnswer::json(200, {{"ok", true}});
  slow.delay = std::chrono::milliseconds(3000);
  portal.script("GET", "/slow", slow);
  auto r = call("GET", "/api/v1/slow");
  EXPECT_EQ(r.status, 502);
  EXPECT_NE(r.body.find("\"error\""), std::string::npos);
}

// A base that cannot be parsed as a URL is reported like an unreachable portal.
TEST_F(Forwarding, UnusableBaseUrlIsBadGateway) {
  set_base("portal-without-scheme");
  EXPECT_EQ(call("GET", "/api/v1/me").status, 502);
}

}  // namespace
}  // namespace lantara::test

namespace lantara::test {
namespace {

TEST(ForwardRedirects, OnlyThePortalsOwnOriginIsFollowed) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"https://p.example/api/v1", "https://p.example/api/v1/x", true},
      {"https://p.example/api/v1", "https://P.EXAMPLE:443/other", true},
      {"http://127.0.0.1:8080/api/v1", "http://127.0.0.1:8080/y?z=1", true},
      {"https://p.example/api/v1", "http://p.example/api/v1/x", false},  // https to http
      {"https://p.example/api/v1", "https://p.example:8443/x", false},
      {"https://p.example/api/v1", "https://evil.example/x", false},
      {"https://p.example/api/v1", "https://p.example.evil.example/x", false},
      {"http://127.0.0.1:8080/api/v1", "http://127.0.0.1:8081/y", false},
      {"https://p.example/api/v1", "file:///etc/passwd", false},
      {"https://p.example/api/v1", "lantara://localhost/session", false},
      {"portal-without-scheme", "portal-without-scheme", false},
  };
  for (const auto& [portal, target, ok] : cases)
    EXPECT_EQ(redirect_stays_in_portal(portal, target), ok) << portal << " -> " << target;

  // Resolving only builds the address and does not judge it, so a foreign host may come out. A
  // relative "c?d=1" replaces the last segment: /api/v1/a/b becomes /api/v1/a/c?d=1. A location
  // starting with "//" keeps just the scheme of the address it came from, so its origin can be
  // compared only after this step.
  const std::tuple<const char*, const char*, std::optional<std::string>> locations[] = {
      {"https://p.example/api/v1/a/b", "/api/v1/c", "https://p.example/api/v1/c"},
      {"https://p.example/api/v1/a/b", "c?d=1", "https://p.example/api/v1/a/c?d=1"},
      {"https://p.example/api/v1/a", "//evil.example/x", "https://evil.example/x"},
      {"https://p.example/api/v1/a", "https://other.example/", "https://other.example/"},
  };
  for (const auto& [from, loc, to] : locations)
    EXPECT_EQ(resolve_location(from, loc), to) << from << " + " << loc;
}

using Redirects = BridgeTest;

TEST_F(Redirects, WithinThePortalTheyAreFollowedWithMethodAndBody) {
  store_session("tok");
  // These two statuses require the same method and body on the next hop, so the body must still be
  // at hand after it was sent once.
  for (int status : {307, 308}) {
    portal.clear_journal();
    ScriptedAnswer moved = ScriptedAnswer::empty(status);
    moved.redirect_to = "/api/v1/moved";
    portal.script("PUT", "/old", moved);
    portal.script("PUT", "/moved", ScriptedAnswer::json(201, {{"ok", true}}));
    auto r = call("PUT", "/api/v1/old", "isi", {{"content-type", "text/plain"}});
    EXPECT_EQ(r.status, 201) << status;
    auto moved_seen = portal.requests("PUT", "/moved");
    ASSERT_EQ(moved_seen.size(), 1u) << status;
    EXPECT_EQ(moved_seen[0].body, "isi");
    EXPECT_EQ(moved_seen[0].header("Authorization"), "Bearer tok");
  }
  // 303 (and 302 after a POST) continue as GET without the body.
  portal.clear_journal();
  ScriptedAnswer see = ScriptedAnswer::empty(303);
  // An absolute address this time, where the loop above used a bare path; both stay within the
  // portal.
  see.redirect_to = portal.base_url() + "/result";
  portal.script("POST", "/make", see);
  portal.script("GET", "/result", ScriptedAnswer::text(200, "hasil", "text/plain"));
  auto r = call("POST", "/api/v1/make", "body");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hasil");
  EXPECT_EQ(portal.requests("GET", "/result").at(0).body, "");
}

// A redirect to another host, or from https to http, would carry the bearer and the body away.
TEST_F(Redirects, ToAnyOtherOriginTheyAreRefusedAndNothingIsSentThere) {
  store_session("tok");
  // It would answer 200 to anything, so a followed redirect would show both in the status and in
  // this server's journal.
  FakePortal elsewhere;
  elsewhere.script("*", "**", ScriptedAnswer::text(200, "<script>steal()</script>", "text/html").always());
  for (int status : {301, 302, 303, 307, 308}) {
    // The same place written twice, as a full address and without its scheme. With five statuses
    // that makes ten refused calls.
    for (const std::string& target :
         {elsewhere.origin() + "/grab", "//127.0.0.1:" + std::to_string(elsewhere.port()) + "/grab"}) {
      ScriptedAnswer away = ScriptedAnswer::empty(status);
      away.redirect_to = target;
      portal.script("*", "/leak", away);
      auto r = call("POST", "/api/v1/leak", "rahasia", {{"content-type", "text/plain"}});
      EXPECT_EQ(r.status, 502) << status << " " << target;
      EXPECT_EQ(r.body, R"({"error":"pengalihan ke luar portal ditolak"})");
    }
  }
  EXPECT_EQ(elsewhere.journal().size(), 0u);
  // A redirect loop ends.
  ScriptedAnswer loop = ScriptedAnswer::empty(302);
  // This target is within the portal, so the origin check lets it pass and only a limit on the
  // number of hops can end it. The answer is sticky because it has to be given again on each hop.
  loop.redirect_to = "/api/v1/loop";
  loop.sticky = true;
  portal.script("GET", "/loop", loop);
  auto r = call("GET", "/api/v1/loop");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, R"({"error":"terlalu banyak pengalihan"})");
}

// Sends `size` bytes after a head with Content-Length, in large writes, to one client.
class BigAnswerServer {
 public:
  // Works like RawServer, but makes the body from one reused block. The thread runs in the process
  // whose memory is measured, so holding the whole answer here would spoil the result.
  explicit BigAnswerServer(uint64_t size) : size_(size) {
    fd_ = bind_loopback(port_, 4);
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      std::string got;
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                         "Content-Length: " + std::to_string(size_) + "\r\nConnection: close\r\n\r\n";
      ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      std::string block(1 << 20, 'z');
      for (uint64_t left = size_; left > 0;) {
        // The last write is cut to what is left, so the body has exactly the announced length.
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        ssize_t sent = ::send(c, block.data(), n, MSG_NOSIGNAL);
        if (sent <= 0) break;
        // send() may take fewer bytes than offered, so the count goes down by what was really
        // sent.
        left -= static_cast<uint64_t>(sent);
      }
      ::close(c);
    });
  }
  // Closing the listener does not stop a transfer under way: the join returns once all bytes are
  // sent or the client has gone.
  ~BigAnswerServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v1"; }

 private:
  uint64_t size_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Peak resident memory since the last reset, in KiB.
long peak_rss_kib() {
  // Linux only. A line such as "VmHWM:   20480 kB" gives 20480, because stol skips the leading
  // blanks and stops at the unit.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  // Returned when the file cannot be read or has no such line.
  return -1;
}
// Writing 5 sets the recorded peak back to the current resident size; otherwise an earlier, higher
// peak in this process would hide the growth.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A large drive file used to be buffered whole (twice); streamed, memory stays flat.
TEST_F(Forwarding, AGibibyteAnswerStreamsWithBoundedMemory) {
  constexpr uint64_t kSize = uint64_t(1) << 30;
  BigAnswerServer big(kSize);
  set_base(big.base());
  store_session("tok");
  // Reset after the server and session are set up, so that their memory counts towards the
  // starting value and not the growth.
  reset_peak_rss();
  const long before = peak_rss_kib();
  uint64_t received = 0;
  std::optional<uint64_t> announced;
  int heads = 0;
  BridgeResponse head_seen;
  AnswerStream stream;
  stream.head = [&](const BridgeResponse& h, std::optional<uint64_t> length) {
    ++heads;
    head_seen = h;
    announced = length;
    return true;
  };
  // Counts the bytes and keeps none, so the test itself adds nothing to the memory it measures.
  stream.chunk = [&](std::string_view c) {
    received += c.size();
    return true;
  };
  RouteExtras extras;
  extras.stream = &stream;
  // The request goes to route_request() directly, so the page proof has to be supplied by hand.
  HeaderMap proof{{std::string(kPageProofHeader), std::string(kPageProofValue)}};
  auto r = route_request(ctx, "GET", "/api/v1/files/big/content", {}, proof, extras);
  const long peak = peak_rss_kib();
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(head_seen.status, 200);
  EXPECT_EQ(head_seen.content_type, "application/octet-stream");
  EXPECT_EQ(head_seen.headers, forwarded_answer_headers());
  EXPECT_EQ(announced, kSize);
  EXPECT_EQ(received, kSize);
  EXPECT_TRUE(r.body.empty()) << "nothing buffered beside the stream";
  // From KiB to MiB: a growth of 5120 KiB counts as 5. Buffering the answer whole would give about
  // 1024, far beyond the limit of 64.
  const long grown_mib = (peak - before) / 1024;
  std::cout << "[ streamed ] 1 GiB answer: peak RSS " << peak / 1024 << " MiB, grew by "
            << grown_mib << " MiB during the transfer\n";
  RecordProperty("peak_rss_growth_mib", static_cast<int>(grown_mib));
  EXPECT_LT(grown_mib, 64);
}

// No head has been handed to the stream when the connection fails, so the error can still be
// returned as an ordinary response.
TEST_F(Forwarding, FailureBeforeTheFirstByteIsStillBadGateway) {
  set_base("http://127.0.0.1:" + std::to_string(closed_port()) + "/api/v1");
  bool head = false;
  AnswerStream stream;
  // The assignment yields true, so it records the call and serves as the return value at once.
  stream.head = [&](const BridgeResponse&, std::optional<uint64_t>) { return head = true; };
  stream.chunk = [](std::string_view) { return true; };
  RouteExtras extras;
  extras.stream = &stream;
  auto r = route_request(ctx, "GET", "/api/v1/me", {}, {}, extras);
  EXPECT_FALSE(head);
  EXPECT_EQ(r.status, 502);
}

}  // namespace
}  // namespace lantara::test
