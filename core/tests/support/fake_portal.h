#pragma once
// An in-process imitation of the portal's API for tests: cpp-httplib on 127.0.0.1, port 0.
// Started by the constructor, stopped by the destructor. Thread-safe.
//
// Every request is journaled, then (in this order) held by matching gates, answered by the first
// matching scripted answer, or served by the built-in in-memory routes under /api/v1:
//   POST /auth/refresh, GET /me, GET /sync/manifest, POST /sync/files, GET /sync/files/{id},
//   PATCH /sync/files/{id}, PUT /sync/files/{id}/content (X-Content-SHA256 checked),
//   GET /sync/files/{id}/content, POST /sync/binds.
// Route patterns are paths relative to /api/v1 ("/sync/files/*/content"; "*" = one segment);
// a request outside /api/v1 is matched by its full path; "**" matches every path. Method "*"
// matches every method.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lantara::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // raw, with the query, as sent on the request line
  std::string path;    // decoded path without the query
  Headers headers;     // as received
  std::string body;
  // First header of that name, case-insensitive.
  std::optional<std::string> header(const std::string& name) const;
  nlohmann::json json() const;  // the body parsed (discarded value when it is not JSON)
};

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  Headers headers;
  std::chrono::milliseconds delay{0};     // wait before answering
  std::optional<size_t> cut_after;        // send the full Content-Length but only this many bytes
  std::optional<std::string> redirect_to; // Location (absolute URL or path); status 302 unless set
  bool sticky = false;                    // answers every match instead of once

  static ScriptedAnswer json(int status, const nlohmann::json& body);
  static ScriptedAnswer text(int status, std::string body, std::string content_type = "text/plain");
  static ScriptedAnswer empty(int status);
  ScriptedAnswer& always() {
    sticky = true;
    return *this;
  }
};

// Holds every matching request until opened.
class Gate {
 public:
  void open();
  // Waits until at least n requests arrived at the gate (held or passed); false on timeout.
  bool wait_arrived(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  size_t arrived() const;
  size_t held() const;

 private:
  friend class FakePortal;
  void pass();
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  size_t arrived_ = 0;
  size_t held_ = 0;
};

struct FakeFile {
  std::string id;
  std::string logical_name;
  std::optional<std::string> client_path;
  std::string content;
  std::optional<std::string> content_sha256;
  int64_t rev = 0;
  std::string status = "pending";
  nlohmann::json record() const;  // the JSON record the routes answer with
};

struct FakeBind {
  std::string id;
  std::string kind;
  std::string local_path;
  std::optional<std::string> label;
};

class FakePortal {
 public:
  FakePortal();
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  int port() const { return port_; }
  std::string origin() const;    // http://127.0.0.1:PORT
  std::string base_url() const;  // http://127.0.0.1:PORT/api/v1

  // Scripted answers, tried before the built-in routes, in the order added.
  void script(const std::string& method, const std::string& pattern, ScriptedAnswer answer);
  void clear_scripts();
  std::shared_ptr<Gate> gate(const std::string& method, const std::string& pattern);
  void open_all_gates();
  // Content bodies (PUT /sync/files/{id}/content) are read as they arrive: once `after_bytes` of
  // one have come, the reading stops at the returned gate until it opens (the sender's writes
  // block on full socket buffers meanwhile), then the rest is read. Replaces an earlier hold.
  std::shared_ptr<Gate> hold_content_body(size_t after_bytes);
  // Content bodies that ended before the length they announced (the sender gave up on them);
  // they are not journaled and change nothing.
  size_t cut_content_bodies() const;

  // Journal.
  std::vector<RecordedRequest> journal() const;
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& pattern) const;
  size_t count(const std::string& method, const std::string& pattern) const;
  void clear_journal();
  // Waits until `n` matching requests were journaled; false on timeout.
  bool wait_for(const std::string& method, const std::string& pattern, size_t n = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Authentication of the built-in routes. By default every non-empty bearer token passes.
  // After require_token, only the given token and tokens issued by /auth/refresh pass (others get
  // 401 {"error":"sesi tidak valid"}).
  void require_token(const std::string& access_token);
  void accept_any_token();
  void revoke_token(const std::string& access_token);
  // The refresh token /auth/refresh accepts (unset = any); 401 otherwise.
  void set_refresh_token(std::optional<std::string> refresh_token);
  // Lifetime given out by /auth/refresh (nullopt = member left out).
  void set_expires_in(std::optional<uint64_t> seconds);
  // Tokens issued so far by /auth/refresh, in order (access, refresh).
  std::vector<std::pair<std::string, std::string>> issued_tokens() const;
  void set_me(nlohmann::json profile);
  // A portal that keeps one record per file name: a create whose logical_name an existing file
  // has answers that file's record (its client path becomes the new one) instead of a new file.
  void set_one_record_per_name(bool on);
  // GET /me with this bearer token answers this profile (several users on one desktop).
  void set_me_for(const std::string& access_token, nlohmann::json profile);

  // In-memory server files.
  std::string add_file(const std::string& logical_name, std::optional<std::string> client_path,
                       std::string content = {});
  // A change made on the server: new content, its hash, rev + 1.
  void set_content(const std::string& id, std::string content);
  std::optional<FakeFile> file(const std::string& id) const;
  std::vector<FakeFile> files() const;
  void remove_file(const std::string& id);
  std::vector<FakeBind> binds() const;

 private:
  struct Script {
    std::string method, pattern;
    ScriptedAnswer answer;
  };
  struct GateEntry {
    std::string method, pattern;
    std::shared_ptr<Gate> gate;
  };
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// Lower-case hexadecimal SHA-256.
std::string sha256_hex_of(std::string_view data);

}  // namespace lantara::test
