/*
 * Runs an HTTP server on a loopback port that plays the portal's side of the sync API from memory.
 * A request is copied into the journal, held at the gates its method and path match, then answered
 * by the first matching script or, failing that, by built-in routes. Uploads of file content are
 * read in pieces by a handler of their own and join that path once the body is whole. Server
 * threads and the test's thread share one state struct behind one mutex. A gate must be set before
 * the request arrives, a script before the request leaves its gates.
 */
#include "support/fake_portal.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace lantara::test {

using nlohmann::json;

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts are needed because std::tolower is undefined for negative char values.
bool ci_equal(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Empty segments are kept: "/sync/files" gives "", "sync", "files", and an empty string gives one
// empty segment. With <= in the loop a trailing slash counts too: "a/" gives "a" and "", so it
// does not match the pattern "a".
std::vector<std::string> split_path(const std::string& p) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The path as the routes see it: relative to /api/v1 when under it.
std::string route_path(const std::string& path) {
  const std::string prefix = "/api/v1";
  // The prefix must end at a segment border: "/api/v1/me" becomes "/me" and "/api/v1" becomes "",
  // while "/api/v10/me" comes back unchanged. builtin() takes an unchanged path as one outside the
  // API.
  if (path.compare(0, prefix.size(), prefix) == 0 &&
      (path.size() == prefix.size() || path[prefix.size()] == '/'))
    return path.substr(prefix.size());
  return path;
}

bool matches(const std::string& method, const std::string& pattern, const std::string& req_method,
             const std::string& req_path) {
  if (method != "*" && method != req_method) return false;
  if (pattern == "**") return true;
  auto a = split_path(pattern), b = split_path(route_path(req_path));
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != "*" && a[i] != b[i]) return false;
  return true;
}

}  // namespace

std::string sha256_hex_of(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // The high half of each byte comes first, in lower case: byte 0x3a gives "3a". The 32 bytes of
  // SHA-256 make 64 characters.
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Names compare without regard to case, as HTTP requires. When a name occurs more than once, the
// first recorded value is returned.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (ci_equal(k, name)) return v;
  return std::nullopt;
}

// Parsing without exceptions turns a malformed or empty body into a discarded value, for which
// is_object() is false. Callers must check that before they look up a field.
json RecordedRequest::json() const { return json::parse(body, nullptr, false); }

ScriptedAnswer ScriptedAnswer::json(int status, const nlohmann::json& body) {
  ScriptedAnswer a;
  a.status = status;
  a.body = body.dump();
  return a;
}

ScriptedAnswer ScriptedAnswer::text(int status, std::string body, std::string content_type) {
  ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.content_type = std::move(content_type);
  return a;
}

// The type is cleared along with the body because handle() sets content when either of them is
// non-empty.
ScriptedAnswer ScriptedAnswer::empty(int status) {
  ScriptedAnswer a;
  a.status = status;
  a.content_type = "";
  return a;
}

// Opening lasts: requests that reach the gate later are counted and go straight through.
// notify_all is needed because threads in pass() and in wait_arrived() wait on the same condition
// variable for different things.
void Gate::open() {
  std::lock_guard<std::mutex> l(mu_);
  open_ = true;
  cv_.notify_all();
}

// Counts all arrivals since the gate was made, including requests that have already left, so it
// returns at once when n was reached earlier. False means the time ran out.
bool Gate::wait_arrived(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, timeout, [&] { return arrived_ >= n; });
}

size_t Gate::arrived() const {
  std::lock_guard<std::mutex> l(mu_);
  return arrived_;
}

// Requests waiting at this moment, unlike arrived(), which does not go down when they leave.
size_t Gate::held() const {
  std::lock_guard<std::mutex> l(mu_);
  return held_;
}

// The arrival is counted and announced before the wait, so a test can wait for the request, act
// while it is held, and then call open(). The wait releases the mutex, which lets open() and the
// counters in.
void Gate::pass() {
  std::unique_lock<std::mutex> l(mu_);
  ++arrived_;
  ++held_;
  cv_.notify_all();
  cv_.wait(l, [&] { return open_; });
  --held_;
}

// Absent optional values become JSON null rather than missing fields. The size is taken from the
// content held in this object, so a copy made without its content needs its size set afterwards.
json FakeFile::record() const {
  return json{{"id", id},
              {"logical_name", logical_name},
              {"client_path", client_path ? json(*client_path) : json(nullptr)},
              {"content_sha256", content_sha256 ? json(*content_sha256) : json(nullptr)},
              {"size", content.size()},
              {"rev", rev},
              {"status", status}};
}

// mu guards the data members that requests and the test both use. find(), add(), authorized() and
// builtin() expect the caller to hold it; pause(), handle() and handle_content() lock it
// themselves and must be called without it.
struct FakePortal::Impl {
  mutable std::mutex mu;
  mutable std::condition_variable cv;  // journal growth, stop
  bool stopping = false;
  std::vector<Script> scripts;
  std::vector<GateEntry> gates;
  std::shared_ptr<Gate> body_hold;
  size_t body_hold_after = 0;
  size_t cut_bodies = 0;
  std::vector<RecordedRequest> journal;
  std::vector<FakeFile> files;
  // Position of each file by id: a portal holding many files answers in constant time, so a
  // benchmark measures the client, not a scan of the fake's list.
  std::unordered_map<std::string, size_t> file_at;
  std::vector<FakeBind> binds;
  // While false, any non-empty bearer token is accepted; valid_tokens is still filled but not
  // consulted.
  bool restrict_tokens = false;
  std::set<std::string> valid_tokens;
  // When unset, any non-empty refresh token is accepted and nothing is rotated.
  std::optional<std::string> refresh_token;
  std::optional<uint64_t> expires_in = 3600;
  std::vector<std::pair<std::string, std::string>> issued;
  json me = {{"id", "user-1"},
             {"username", "penguji"},
             {"role", "opd"},
             {"opd", {{"id", "opd-1"}, {"name", "OPD Satu"}}}};
  std::map<std::string, json> me_for;  // bearer token -> profile
  // Shared by tokens, files and binds, so the numbers have gaps within one kind: file-1, access-2,
  // bind-3.
  uint64_t counter = 0;
  bool one_record_per_name = false;
  httplib::Server svr;
  std::thread thread;

  // The pointer goes into the files vector: use it only under mu and before anything is added or
  // removed.
  FakeFile* find(const std::string& id) {
    auto it = file_at.find(id);
    return it == file_at.end() ? nullptr : &files[it->second];
  }

  void add(FakeFile f) {
    // The position is taken before the push, when size() is still the index the new element will
    // get.
    file_at[f.id] = files.size();
    files.push_back(std::move(f));
  }

  // Sleeps, but ends early when the portal stops.
  void pause(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> l(mu);
    cv.wait_for(l, d, [&] { return stopping; });
  }

  // A bearer token is given (and, when tokens are restricted, one this portal issued).
  bool authorized(const RecordedRequest& r) const {
    // rfind at position 0 tests for the prefix only. "Bearer " is 7 characters, so "Bearer
    // access-1" yields "access-1"; a missing header or another scheme yields an empty token, which
    // is refused.
    auto auth = r.header("Authorization");
    std::string token = auth && auth->rfind("Bearer ", 0) == 0 ? auth->substr(7) : std::string();
    return !token.empty() && (!restrict_tokens || valid_tokens.count(token));
  }

  void handle(const httplib::Request& req, httplib::Response& res);
  void handle_content(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& read);
  void builtin(const RecordedRequest& r, httplib::Response& res);
};

namespace {

void answer_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

// Runs on a server thread. The lock is taken in short stretches and released around gates and
// delays, so held requests do not stop others or the test's own calls.
void FakePortal::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  if (r.target.empty()) {
    r.target = req.path;
    if (!req.params.empty()) {
      std::string q;
      // Joins the parsed parameters without encoding them again: path "/x" with a=1 and b=2 gives
      // "/x?a=1&b=2".
      for (const auto& [k, v] : req.params) q += (q.empty() ? "" : "&") + k + "=" + v;
      r.target += "?" + q;
    }
  }
  for (const auto& [k, v] : req.headers) {
    // These entries are added by the HTTP library on the server side; the client did not send
    // them, so they stay out of the journal.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    r.headers.emplace_back(k, v);
  }
  r.body = req.body;

  std::vector<std::shared_ptr<Gate>> held;
  std::optional<ScriptedAnswer> scripted;
  {
    // Journaling and the choice of gates happen under one lock. The request is therefore visible
    // to wait_for() before it is held, and a gate added after this point does not affect it.
    std::lock_guard<std::mutex> l(mu);
    journal.push_back(r);
    cv.notify_all();
    for (const auto& g : gates)
      if (matches(g.method, g.pattern, r.method, r.path)) held.push_back(g.gate);
  }
  // Passed without mu, since the test needs that lock while a request is held. A request matching
  // two gates waits at them in turn and is counted at the second only once the first is open.
  for (auto& g : held) g->pass();
  {
    std::lock_guard<std::mutex> l(mu);
    // Looked up after the gates, so a script added while the request is held still applies. The
    // oldest match wins. A non-sticky answer is copied out before its script is erased, and the
    // break keeps the erased iterator from being used.
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
      if (!matches(it->method, it->pattern, r.method, r.path)) continue;
      scripted = it->answer;
      if (!it->answer.sticky) scripts.erase(it);
      break;
    }
  }
  if (!scripted) {
    std::unique_lock<std::mutex> l(mu);
    // Without a valid token the manifest request falls through to builtin(), which answers 401.
    if (r.method == "GET" && route_path(r.path) == "/sync/manifest" && authorized(r)) {
      // Copied under the lock (content left out), written out after it: a large manifest does
      // not hold up the requests that arrive meanwhile.
      std::vector<std::pair<FakeFile, size_t>> rows;
      rows.reserve(files.size());
      for (const auto& f : files) {
        FakeFile row;
        row.id = f.id;
        row.logical_name = f.logical_name;
        row.client_path = f.client_path;
        row.content_sha256 = f.content_sha256;
        row.rev = f.rev;
        row.status = f.status;
        rows.emplace_back(std::move(row), f.content.size());
      }
      l.unlock();
      json items = json::array();
      for (const auto& [f, size] : rows) {
        json rec = f.record();
        // The row carries no content, so record() reported size 0; the size noted under the lock
        // replaces it.
        rec["size"] = size;
        items.push_back(std::move(rec));
      }
      answer_json(res, 200, {{"items", items}});
      return;
    }
    builtin(r, res);
    return;
  }
  const ScriptedAnswer& a = *scripted;
  // mu must not be held here, because pause() locks it.
  if (a.delay.count() > 0) pause(a.delay);
  res.status = a.status;
  for (const auto& [k, v] : a.headers) res.set_header(k.c_str(), v);
  if (a.redirect_to) {
    // A status of 200 becomes 302 so that the client sees a redirect; any other status, such as
    // 307, is sent as scripted.
    if (a.status == 200) res.status = 302;
    res.set_header("Location", *a.redirect_to);
  }
  if (a.cut_after) {
    // The provider runs after this function has returned, so it shares ownership of the body
    // instead of pointing into the local answer.
    auto body = std::make_shared<std::string>(a.body);
    size_t cut = std::min(*a.cut_after, body->size());
    // The full length is announced but only the first part sent: a 10-byte body with cut_after 4
    // promises 10 bytes, delivers 4 and then fails. The client thus sees a transfer broken off,
    // not a short but complete answer.
    res.set_content_provider(
        body->size(), a.content_type.empty() ? "application/octet-stream" : a.content_type,
        [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset < cut) sink.write(body->data() + offset, cut - offset);
          return false;  // the rest never comes: the connection is dropped
        });
  } else if (!a.body.empty() || !a.content_type.empty()) {
    // A body without a type goes out as text/plain. With neither, no content is set and only
    // status and headers are sent.
    res.set_content(a.body, a.content_type.empty() ? "text/plain" : a.content_type);
  }
}

// With a content reader the library leaves req.body unfilled, so the body is gathered here. The
// hold is copied at the start: one set later applies to uploads that begin after it.
void FakePortal::Impl::handle_content(const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& read) {
  std::shared_ptr<Gate> hold;
  size_t after = 0;
  {
    std::lock_guard<std::mutex> l(mu);
    hold = body_hold;
    after = body_hold_after;
  }
  std::string body;
  bool held = false;
  const bool whole = read([&](const char* data, size_t len) {
    body.append(data, len);
    // Checked after each piece, so the hold may start past the threshold: with 1000 asked and a
    // first piece of 4096, it starts at 4096. The flag makes an upload pass the gate once, and a
    // body that stays below the threshold is not held.
    if (hold && !held && body.size() >= after) {
      held = true;
      hold->pass();
    }
    return true;
  });
  // Catches a body that ended early: 10 bytes announced and 6 received is short. Without a
  // Content-Length only the reader's result decides.
  const bool short_body = req.has_header("Content-Length") &&
                          body.size() != std::stoull(req.get_header_value("Content-Length"));
  // A broken upload is counted here and goes no further: it is not journaled, uses up no script
  // and leaves the stored file as it was.
  if (!whole || short_body) {
    std::lock_guard<std::mutex> l(mu);
    ++cut_bodies;
    cv.notify_all();
    res.status = 400;
    return;
  }
  // req is const and has no body, so a copy carries the gathered bytes on to the journal, the
  // scripts and the checksum test.
  httplib::Request full = req;
  full.body = std::move(body);
  handle(full, res);
}

// Runs with mu held by handle(), so it must neither lock mu nor wait. The order of the checks
// decides the answer: outside the API, refresh, token, then the single routes.
void FakePortal::Impl::builtin(const RecordedRequest& r, httplib::Response& res) {
  std::string path = route_path(r.path);
  if (path == r.path) {  // outside /api/v1
    answer_json(res, 404, {{"error", "not found"}});
    return;
  }
  auto segs = split_path(path);  // "", "sync", "files", id, "content"
  auto body = r.json();

  // Comes before the token check, because a client whose access token is no longer accepted must
  // still be able to get a new one.
  if (r.method == "POST" && path == "/auth/refresh") {
    std::string given = body.is_object() && body.contains("refresh_token") &&
                                body["refresh_token"].is_string()
                            ? body["refresh_token"].get<std::string>()
                            : std::string();
    if (given.empty() || (refresh_token && given != *refresh_token)) {
      answer_json(res, 401, {{"error", "refresh token tidak valid"}});
      return;
    }
    ++counter;
    std::string access = "access-" + std::to_string(counter);
    std::string refresh = "refresh-" + std::to_string(counter);
    issued.emplace_back(access, refresh);
    // Recorded even while any token is accepted, so that a later require_token() still honours it.
    // Access tokens issued earlier stay valid until revoke_token().
    valid_tokens.insert(access);
    if (refresh_token) refresh_token = refresh;  // rotation: the old one is spent
    json out = {{"access_token", access}, {"refresh_token", refresh}};
    if (expires_in) out["expires_in"] = *expires_in;
    answer_json(res, 200, out);
    return;
  }

  // Applies to everything below, unknown routes included: these give 401 without a valid token and
  // 404 with one.
  if (!authorized(r)) {
    answer_json(res, 401, {{"error", "sesi tidak valid"}});
    return;
  }

  if (r.method == "GET" && path == "/me") {
    auto auth = r.header("Authorization");
    auto it = auth && auth->rfind("Bearer ", 0) == 0 ? me_for.find(auth->substr(7)) : me_for.end();
    answer_json(res, 200, it != me_for.end() ? it->second : me);
    return;
  }
  // GET /sync/manifest is answered by handle(), outside the lock.
  if (r.method == "POST" && path == "/sync/files") {
    if (!body.is_object() || !body.contains("logical_name") || !body["logical_name"].is_string()) {
      answer_json(res, 400, {{"error", "logical_name wajib"}});
      return;
    }
    FakeFile f;
    f.id = "file-" + std::to_string(++counter);
    f.logical_name = body["logical_name"].get<std::string>();
    if (body.contains("client_path") && body["client_path"].is_string())
      f.client_path = body["client_path"].get<std::string>();
    // In this mode a second create with the same logical_name returns the existing record, still
    // with 201. Its client_path is overwritten, and becomes null when the request sent none. The
    // number taken for the new id is left unused.
    if (one_record_per_name) {
      for (FakeFile& same : files) {
        if (same.logical_name != f.logical_name) continue;
        same.client_path = f.client_path;
        answer_json(res, 201, same.record());
        return;
      }
    }
    // Built before the file is moved into the list, as f must not be read afterwards.
    json made = f.record();
    add(std::move(f));
    answer_json(res, 201, made);
    return;
  }
  if (r.method == "POST" && path == "/sync/binds") {
    FakeBind b;
    b.id = "bind-" + std::to_string(++counter);
    // Nothing is required here: fields that are missing or not strings keep their defaults, and
    // the bind is created all the same.
    if (body.is_object()) {
      if (body.contains("kind") && body["kind"].is_string()) b.kind = body["kind"];
      if (body.contains("local_path") && body["local_path"].is_string())
        b.local_path = body["local_path"];
      if (body.contains("label") && body["label"].is_string()) b.label = body["label"].get<std::string>();
    }
    binds.push_back(b);
    answer_json(res, 201, {{"id", b.id}});
    return;
  }
  // The leading slash makes segment 0 empty, so the id is at index 3: 4 segments address the
  // record, 5 with "content" its bytes.
  if (segs.size() >= 4 && segs[1] == "sync" && segs[2] == "files") {
    FakeFile* f = find(segs[3]);
    bool content = segs.size() == 5 && segs[4] == "content";
    if (segs.size() > 5 || (segs.size() == 5 && !content)) {
      answer_json(res, 404, {{"error", "not found"}});
      return;
    }
    if (!f) {
      answer_json(res, 404, {{"error", "file tidak ditemukan"}});
      return;
    }
    if (!content && r.method == "GET") {
      answer_json(res, 200, f->record());
      return;
    }
    // Changes names only; rev, which follows the content, stays as it is.
    if (!content && r.method == "PATCH") {
      if (body.is_object()) {
        if (body.contains("logical_name") && body["logical_name"].is_string())
          f->logical_name = body["logical_name"];
        if (body.contains("client_path") && body["client_path"].is_string())
          f->client_path = body["client_path"].get<std::string>();
      }
      answer_json(res, 200, f->record());
      return;
    }
    if (content && r.method == "GET") {
      res.status = 200;
      res.set_content(f->content, "application/octet-stream");
      return;
    }
    if (content && r.method == "PUT") {
      std::string hash = sha256_hex_of(r.body);
      auto claimed = r.header("X-Content-SHA256");
      // The header is required and must equal the hash of the bytes received, in lower-case hex as
      // sha256_hex_of() writes it. A mismatch leaves the file untouched.
      if (!claimed || *claimed != hash) {
        answer_json(res, 400, {{"error", "checksum tidak cocok"}});
        return;
      }
      // Sending the same bytes again succeeds without raising rev, so a repeated upload does not
      // look like a new version. A first upload counts even when it is empty, because the stored
      // hash is still unset.
      if (!f->content_sha256 || *f->content_sha256 != hash) {
        f->content = r.body;
        f->content_sha256 = hash;
        f->rev += 1;
      }
      f->status = "synced";
      answer_json(res, 200, f->record());
      return;
    }
  }
  // Also reached by known paths with a method that has no route, such as DELETE on a file.
  answer_json(res, 404, {{"error", "not found"}});
}

FakePortal::FakePortal() : impl_(std::make_unique<Impl>()) {
  auto h = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  auto& s = impl_->svr;
  // Content bodies are read in pieces, so a test can act while one is on the way.
  s.Put(R"(/api/v1/sync/files/[^/]+/content)",
        [this](const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& read) { impl_->handle_content(req, res, read); });
  s.Get(".*", h);
  s.Post(".*", h);
  s.Put(".*", h);
  s.Patch(".*", h);
  s.Delete(".*", h);
  s.Options(".*", h);
  // Gates hold threads; keep enough for many held requests plus idle keep-alive connections.
  s.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // One request per connection: an idle keep-alive connection would hold the server's stop for
  // the whole keep-alive time-out.
  s.set_keep_alive_max_count(1);
  // Bound before the thread starts, so port_ is set when the constructor returns and origin() can
  // be used at once.
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake portal: cannot bind 127.0.0.1");
  impl_->thread = std::thread([this] { impl_->svr.listen_after_bind(); });
  // Waits for the listening loop for about a second at most (500 times 2 ms), so that a portal
  // destroyed right away has a running server to stop.
  for (int i = 0; i < 500 && !impl_->svr.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The order matters. Setting stopping ends scripted delays, and opening the gates frees held
// handlers; otherwise stopping would wait on threads that cannot finish. The lock is dropped first
// because open_all_gates() takes it again. The join comes before impl_ goes, since the handlers
// use it.
FakePortal::~FakePortal() {
  {
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->stopping = true;
    impl_->cv.notify_all();
  }
  open_all_gates();
  impl_->svr.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakePortal::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FakePortal::base_url() const { return origin() + "/api/v1"; }

// Scripts are tried in the order added. A sticky one therefore hides later ones for the same
// requests until clear_scripts().
void FakePortal::script(const std::string& method, const std::string& pattern,
                        ScriptedAnswer answer) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->scripts.push_back(Script{method, pattern, std::move(answer)});
}

void FakePortal::clear_scripts() {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->scripts.clear();
}

// The gate stays registered after it is opened; later matching requests still count as arrivals
// there but do not wait.
std::shared_ptr<Gate> FakePortal::gate(const std::string& method, const std::string& pattern) {
  auto g = std::make_shared<Gate>();
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->gates.push_back(GateEntry{method, pattern, g});
  return g;
}

void FakePortal::open_all_gates() {
  std::vector<std::shared_ptr<Gate>> gs;
  {
    std::lock_guard<std::mutex> l(impl_->mu);
    for (auto& g : impl_->gates) gs.push_back(g.gate);
    if (impl_->body_hold) gs.push_back(impl_->body_hold);
  }
  // Opened from a copied list, after mu is released, so that mu and a gate's own mutex are not
  // held together.
  for (auto& g : gs) g->open();
}

// There is one hold at a time: a new call replaces it for uploads that start afterwards, and it
// applies to the content of any file.
std::shared_ptr<Gate> FakePortal::hold_content_body(size_t after_bytes) {
  auto g = std::make_shared<Gate>();
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->body_hold = g;
  impl_->body_hold_after = after_bytes;
  return g;
}

size_t FakePortal::cut_content_bodies() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->cut_bodies;
}

std::vector<RecordedRequest> FakePortal::journal() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->journal;
}

// Returns copies in order of arrival, since the last clear_journal(). Requests still held at a
// gate are included.
std::vector<RecordedRequest> FakePortal::requests(const std::string& method,
                                                  const std::string& pattern) const {
  std::lock_guard<std::mutex> l(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->journal)
    if (matches(method, pattern, r.method, r.path)) out.push_back(r);
  return out;
}

size_t FakePortal::count(const std::string& method, const std::string& pattern) const {
  return requests(method, pattern).size();
}

void FakePortal::clear_journal() {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->journal.clear();
}

// Recounts the journal at each wake-up, so requests that came before the call count too; call
// clear_journal() first to wait for new ones. False means the time ran out.
bool FakePortal::wait_for(const std::string& method, const std::string& pattern, size_t n,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> l(impl_->mu);
  return impl_->cv.wait_for(l, timeout, [&] {
    size_t c = 0;
    for (const auto& r : impl_->journal)
      if (matches(method, pattern, r.method, r.path)) ++c;
    return c >= n;
  });
}

// Each call adds a token to those accepted, next to the ones issued by refresh; it does not
// replace earlier ones.
void FakePortal::require_token(const std::string& access_token) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->restrict_tokens = true;
  impl_->valid_tokens.insert(access_token);
}

// The set of valid tokens is kept, so a later require_token() accepts them again together with its
// own.
void FakePortal::accept_any_token() {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->restrict_tokens = false;
}

// Has an effect only while tokens are restricted; otherwise the token still passes like any other.
void FakePortal::revoke_token(const std::string& access_token) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->valid_tokens.erase(access_token);
}

void FakePortal::set_refresh_token(std::optional<std::string> refresh_token) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->refresh_token = std::move(refresh_token);
}

void FakePortal::set_expires_in(std::optional<uint64_t> seconds) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->expires_in = seconds;
}

std::vector<std::pair<std::string, std::string>> FakePortal::issued_tokens() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->issued;
}

void FakePortal::set_me(json profile) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->me = std::move(profile);
}

void FakePortal::set_one_record_per_name(bool on) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->one_record_per_name = on;
}

void FakePortal::set_me_for(const std::string& access_token, json profile) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->me_for[access_token] = std::move(profile);
}

std::string FakePortal::add_file(const std::string& logical_name,
                                 std::optional<std::string> client_path, std::string content) {
  std::lock_guard<std::mutex> l(impl_->mu);
  FakeFile f;
  f.id = "file-" + std::to_string(++impl_->counter);
  f.logical_name = logical_name;
  f.client_path = std::move(client_path);
  // Empty content means a record without an upload: no hash, and rev and status keep their
  // defaults. Otherwise the file starts at rev 1 as synced. The hash is taken before the content
  // is moved away.
  if (!content.empty()) {
    f.content_sha256 = sha256_hex_of(content);
    f.rev = 1;
    f.status = "synced";
  }
  f.content = std::move(content);
  std::string id = f.id;
  impl_->add(std::move(f));
  return id;
}

// Stands for a change made on the portal's side. Unlike an upload, it raises rev even when the
// bytes are the same. An unknown id throws, so a mistake in a test shows at once.
void FakePortal::set_content(const std::string& id, std::string content) {
  std::lock_guard<std::mutex> l(impl_->mu);
  FakeFile* f = impl_->find(id);
  if (!f) throw std::runtime_error("fake portal: no file " + id);
  f->content_sha256 = sha256_hex_of(content);
  f->content = std::move(content);
  f->rev += 1;
  f->status = "synced";
}

// Returns a copy taken under the lock; later changes on the portal do not show in it.
std::optional<FakeFile> FakePortal::file(const std::string& id) const {
  std::lock_guard<std::mutex> l(impl_->mu);
  FakeFile* f = impl_->find(id);
  if (!f) return std::nullopt;
  return *f;
}

std::vector<FakeFile> FakePortal::files() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->files;
}

void FakePortal::remove_file(const std::string& id) {
  std::lock_guard<std::mutex> l(impl_->mu);
  auto& fs = impl_->files;
  fs.erase(std::remove_if(fs.begin(), fs.end(), [&](const FakeFile& f) { return f.id == id; }),
           fs.end());
  // Erasing shifts the files behind the gap, so all positions are rebuilt: with a, b, c and b
  // removed, c moves from 2 to 1. An unknown id changes nothing.
  impl_->file_at.clear();
  for (size_t i = 0; i < fs.size(); ++i) impl_->file_at[fs[i].id] = i;
}

std::vector<FakeBind> FakePortal::binds() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->binds;
}

}  // namespace lantara::test
