/*
 * Turns sync operations into HTTP requests and maps the answers to typed results or an ApiError. A
 * JSON call builds its request with make and set_json_body, then goes through send_json, send_text
 * and send_raw to the HTTP client. Exchanges that break off pass through transport_error, and
 * complete answers outside 2xx through map_http_error. Content downloads skip that chain: they
 * call the HTTP client directly and report errors in their own way. In mock mode no request is
 * sent, and file records live in a store reached through with_mock. The last manifest body and its
 * parsed records are shared between calls under manifest_mu_.
 */
#include "api/api_client.h"
#include "api/manifest_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/os_error.h"
#include "util/strict_json.h"
#include "util/text.h"
#include "util/uuid.h"

namespace lantara {

using nlohmann::json;

namespace {

constexpr const char* kCancelled = "dibatalkan";
constexpr const char* kNoFileId = "Respons tanpa file_id";
constexpr const char* kMockNotFound = "file tidak ditemukan";

// An out-of-range status becomes 0 instead of wrapping: a plain cast would turn 70000 into 4464,
// which looks like a real number.
uint16_t status16(int s) { return (s < 0 || s > 65535) ? 0 : static_cast<uint16_t>(s); }

// The path is appended to the base URL unchanged, so it must start with a slash and be encoded
// already. A null token leaves out the Authorization header, as the token refresh needs.
HttpRequest make(const std::string& method, const AppConfig& cfg, const std::string& path,
                 const std::string* token) {
  HttpRequest r;
  r.method = method;
  r.url = cfg.api_base_url + path;
  if (token) r.headers.emplace_back("Authorization", "Bearer " + *token);
  return r;
}

// Appends a Content-Type header without looking for an earlier one, so call it once per request.
void set_json_body(HttpRequest& r, const json& body) {
  r.body = compact_sorted(body);
  r.headers.emplace_back("Content-Type", "application/json");
}

// The id is encoded as one segment, because a slash inside it would otherwise address a different
// path.
std::string file_path(const std::string& id) { return "/sync/files/" + encode_path_segment(id); }

// Errors from the request pass through untouched; only a JSON answer that holds no usable file
// record becomes a new error here.
ApiResult<ServerFile> one_file(ApiResult<json> r) {
  if (!r) return unexpected(std::move(r).error());
  if (auto f = parse_server_file(*r)) return std::move(*f);
  return unexpected(ApiError::other(kNoFileId));
}

ApiError read_error(const std::string& os_text) { return ApiError::other("Baca file: " + os_text); }

// Reads the whole file in chunks and counts its bytes; the mock mode keeps nothing of it.
Expected<uint64_t, std::string> count_file_bytes(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(os_error_text(errno));
  char buf[64 * 1024];
  uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal that interrupts the read is no file error, so the same read is tried again.
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      int e = errno;
      ::close(fd);
      return unexpected(os_error_text(e));
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return total;
}

// The upload is streamed by the HTTP client; this checks beforehand that it can be read at all,
// so an unreadable file sends no request.
std::optional<std::string> check_readable(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error_text(errno);
  struct stat st {};
  int rc = ::fstat(fd, &st);
  int e = errno;
  ::close(fd);
  if (rc != 0) return os_error_text(e);
  // Opening a directory read-only succeeds on Linux and only reading it fails, so that later error
  // is reported here, before any request.
  if (S_ISDIR(st.st_mode)) return os_error_text(EISDIR);
  return std::nullopt;
}

// Cancellation and trouble with the local file become "other" errors and the remaining kinds
// network errors, so a caller can tell a bad file from a bad connection.
ApiError transport_error(const HttpFailure& f) {
  if (f.kind == HttpFailure::Kind::Cancelled) return ApiError::other(kCancelled);
  if (f.kind == HttpFailure::Kind::BodySource) return read_error(f.description);
  if (f.kind == HttpFailure::Kind::BodyChanged) return ApiError::other(kFileChangedText);
  return ApiError::network(ApiClient::network_error_text(f));
}

}  // namespace

ApiClient::ApiClient(HttpTimeouts timeouts) : http_(timeouts) {}

std::string ApiClient::network_error_text(const HttpFailure& f) {
  switch (f.kind) {
    case HttpFailure::Kind::Timeout: return "waktu habis";
    case HttpFailure::Kind::Connect: return "server tidak terjangkau";
    default: break;
  }
  return std::string(after_last(f.description, ": "));
}

// A string under "error" wins, and "message" is read only when "error" is absent. With {"error":
// {"code": 1}, "message": "x"} and status 404, neither is used and the fixed 404 text is returned.
// A body that is not JSON parses to a discarded value instead of throwing, and also falls through
// to the texts by status.
ApiError ApiClient::map_http_error(int status, const std::string& body) {
  json v = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (v.is_object()) {
    auto err = v.find("error");
    if (err != v.end()) {
      if (err->is_string()) return ApiError::http(status16(status), err->get<std::string>());
    } else {
      auto msg = v.find("message");
      if (msg != v.end() && msg->is_string())
        return ApiError::http(status16(status), msg->get<std::string>());
    }
  }
  std::string m;
  switch (status) {
    case 401: m = "sesi tidak valid"; break;
    case 403: m = "tidak diizinkan"; break;
    case 404: m = "tidak ditemukan di server"; break;
    case 413: m = "file terlalu besar atau kuota penuh"; break;
    case 507: m = "kuota penuh"; break;
    // Other statuses show the body itself, so a plain-text 500 answer reaches the caller word for
    // word.
    default: m = body.empty() ? "gagal" : body;
  }
  return ApiError::http(status16(status), m);
}

ApiResult<json> ApiClient::send_json(const HttpRequest& req, Cancel cancel) {
  auto text = send_text(req, cancel);
  if (!text) return unexpected(std::move(text).error());
  // A blank success body becomes JSON null, since the parser would throw on it. Callers that need
  // a field then reject the null themselves.
  if (is_unicode_space_only(*text)) return json();
  try {
    return json::parse(*text);
  } catch (const json::exception& e) {
    return unexpected(ApiError::other(std::string("Respons bukan JSON: ") + e.what()));
  }
}

ApiResult<std::string> ApiClient::send_raw(const HttpRequest& req, Cancel cancel, BodySink sink) {
  SendOptions o;
  o.cancel = cancel;
  o.sink = std::move(sink);
  // Keeps error bodies away from the sink, so an error page is never collected as content; its
  // text is read from resp.body below.
  o.sink_only_success = true;
  auto r = http_.send(req, o);
  if (!r) return unexpected(transport_error(r.error()));
  HttpResponse& resp = *r;
  bool ok = resp.status >= 200 && resp.status <= 299;
  if (!resp.body_complete) {
    // A success whose body broke off may still have reached the server (an upload): it is a
    // passing network failure, never an empty answer.
    if (ok || (resp.body_failure && resp.body_failure->kind == HttpFailure::Kind::Cancelled))
      return unexpected(transport_error(resp.body_failure.value_or(
          HttpFailure{HttpFailure::Kind::Other, resp.body_error})));
    // The status is known although the body broke off, so it is kept with a fixed text: 401 gives
    // "sesi tidak valid", 500 gives "gagal".
    return unexpected(map_http_error(resp.status, ""));
  }
  if (!ok) {
    // Repaired before mapping because the JSON parser rejects invalid UTF-8, and one bad byte
    // would hide the server's own message.
    const std::string text = is_valid_utf8(resp.body) ? resp.body : to_utf8_lossy(resp.body);
    return unexpected(map_http_error(resp.status, text));
  }
  return std::move(resp.body);
}

ApiResult<std::string> ApiClient::send_text(const HttpRequest& req, Cancel cancel) {
  auto raw = send_raw(req, cancel);
  if (!raw) return raw;
  // A valid body (the usual case) is taken as it is rather than copied.
  if (is_valid_utf8(*raw)) return raw;
  // Invalid bytes are replaced so that one of them does not make the parser refuse the whole
  // answer.
  return to_utf8_lossy(*raw);
}

ApiResult<TokenSet> ApiClient::refresh_tokens(const AppConfig& cfg, const std::string& refresh,
                                              Cancel cancel) {
  if (cfg.mock_mode) {
    TokenSet t;
    t.access_token = "mock-access-" + new_uuid_v4();
    t.refresh_token = "mock-refresh-" + new_uuid_v4();
    t.expires_in = 3600;
    return t;
  }
  // Sent without an Authorization header: the refresh token in the body is the only credential.
  HttpRequest r = make("POST", cfg, "/auth/refresh", nullptr);
  set_json_body(r, json{{"refresh_token", refresh}});
  auto v = send_json(r, cancel);
  if (!v) return unexpected(std::move(v).error());
  return parse_tokens(*v);
}

ApiResult<UserInfo> ApiClient::me(const AppConfig& cfg, const std::string& token, Cancel cancel) {
  if (cfg.mock_mode) {
    return with_mock([](MockStore& m) {
      UserInfo u;
      // An empty store gives a default user rather than an error; otherwise the first user counts
      // as the signed-in one.
      if (m.users.empty()) return u;
      const MockUser& mu = m.users.front();
      u.user_id = mu.user_id;
      u.display_name = mu.display_name;
      u.role = mu.role;
      u.opd_id = mu.opd_id;
      u.opd_name = mu.opd_name;
      return u;
    });
  }
  auto v = send_json(make("GET", cfg, "/me", &token), cancel);
  if (!v) return unexpected(std::move(v).error());
  return parse_user(*v);
}

ApiResult<std::vector<ServerFile>> ApiClient::manifest(const AppConfig& cfg,
                                                       const std::string& token, Cancel cancel) {
  auto files = manifest_shared(cfg, token, cancel);
  if (!files) return unexpected(std::move(files).error());
  // Copies the whole list so the caller owns it; manifest_shared avoids that copy. The double
  // dereference relies on manifest_shared returning a non-null pointer whenever it succeeds.
  return **files;
}

ApiResult<ApiClient::ManifestFiles> ApiClient::manifest_shared(const AppConfig& cfg,
                                                               const std::string& token, Cancel cancel) {
  if (cfg.mock_mode)
    return with_mock([](MockStore& m) { return std::make_shared<const std::vector<ServerFile>>(m.files); });
  std::shared_ptr<const std::string> known;
  ManifestFiles known_files;
  {
    // Text and records are taken under one lock so that they belong to the same answer. The lock
    // is released before the request, and the shared pointers keep this pair alive if another call
    // replaces it meanwhile.
    std::lock_guard<std::mutex> lock(manifest_mu_);
    known = manifest_text_;
    known_files = manifest_files_;
  }
  // The engine reads the manifest every few seconds and it rarely changes: the body is compared
  // with the last one as it arrives, and the same bytes give the same records, neither kept,
  // checked nor read again. Only from the first difference on is the body collected.
  size_t matched = 0;
  bool same = known != nullptr;
  std::string body;
  auto sink = [&](std::string_view chunk) {
    if (same) {
      // matched never exceeds the known size, so the subtraction cannot wrap, and the size test
      // keeps memcmp inside the known text. With 100 known bytes and 96 matched, a chunk of 8
      // counts as a difference because only 4 remain.
      if (chunk.size() <= known->size() - matched &&
          std::memcmp(known->data() + matched, chunk.data(), chunk.size()) == 0) {
        matched += chunk.size();
        return true;
      }
      same = false;
      // Rebuilds the part that matched but was not kept; the whole differing chunk follows. Known
      // "abcdef" with chunks "abc" and "dxf" gives "abc" here, then "abcdxf".
      body.assign(*known, 0, matched);
    }
    body.append(chunk);
    return true;
  };
  auto raw = send_raw(make("GET", cfg, "/sync/manifest", &token), cancel, sink);
  // A failed or broken-off transfer ends here, before the comparison, and leaves the stored pair
  // as it was.
  if (!raw) return unexpected(std::move(raw).error());
  // Both tests are needed: same says only that nothing differed so far. If 60 bytes arrive that
  // equal the start of 100 known ones, same is still true but the answer is new.
  if (same && matched == known->size()) return known_files;
  if (same) body.assign(*known, 0, matched);  // a shorter answer that began like the last one
  const bool valid = is_valid_utf8(body);
  auto text = std::make_shared<std::string>(valid ? std::move(body) : to_utf8_lossy(body));
  auto files = read_manifest(*text);
  // Returns before anything is stored, so an unreadable manifest never replaces the last good
  // pair.
  if (!files) return unexpected(std::move(files).error());
  auto shared = std::make_shared<const std::vector<ServerFile>>(std::move(*files));
  // Only a valid body is kept for comparing: another one is read afresh every time.
  if (valid) {
    // Both fields change under one lock, or a reader could match the new text and get the old
    // records. When calls overlap, the last to store wins.
    std::lock_guard<std::mutex> lock(manifest_mu_);
    manifest_text_ = std::move(text);
    manifest_files_ = shared;
  }
  return shared;
}

ApiResult<ServerFile> ApiClient::create_file(const AppConfig& cfg, const std::string& token,
                                             const std::string& logical_name,
                                             const std::string& client_path, Cancel cancel) {
  if (cfg.mock_mode) {
    return with_mock([&](MockStore& m) {
      ServerFile f;
      f.id = new_uuid_v4();
      f.logical_name = logical_name;
      f.client_path = client_path;
      // Stays "pending" until upload_content sets it to "synced". Paths are not compared, so
      // creating the same path twice adds two records.
      f.status = "pending";
      m.files.push_back(f);
      return f;
    });
  }
  HttpRequest r = make("POST", cfg, "/sync/files", &token);
  set_json_body(r, json{{"client_path", client_path}, {"logical_name", logical_name}});
  return one_file(send_json(r, cancel));
}

ApiResult<ServerFile> ApiClient::get_file(const AppConfig& cfg, const std::string& token,
                                          const std::string& id, Cancel cancel) {
  if (cfg.mock_mode) {
    return with_mock([&](MockStore& m) -> ApiResult<ServerFile> {
      if (ServerFile* f = m.find(id)) return *f;
      // The mock answers with an HTTP 404 error, so callers can treat a missing file as they would
      // a server's 404.
      return unexpected(ApiError::http(404, kMockNotFound));
    });
  }
  return one_file(send_json(make("GET", cfg, file_path(id), &token), cancel));
}

ApiResult<std::string> ApiClient::download_content(const AppConfig& cfg, const std::string& token,
                                                   const std::string& id, Cancel cancel) {
  std::string out;
  auto r = download_content_to(
      cfg, token, id,
      [&](std::string_view chunk) {
        out.append(chunk);
        return true;
      },
      cancel);
  if (!r) return unexpected(std::move(r).error());
  return out;
}

// Chunks reach the sink as they arrive, so it may already hold part of the content when an error
// is returned; the caller must discard that part. In mock mode the sink is not called and the size
// is 0.
ApiResult<uint64_t> ApiClient::download_content_to(const AppConfig& cfg, const std::string& token,
                                                   const std::string& id, const BodySink& sink,
                                                   Cancel cancel) {
  if (cfg.mock_mode) return uint64_t{0};
  uint64_t total = 0;
  SendOptions o;
  o.cancel = cancel;
  o.sink_only_success = true;
  o.sink = [&](std::string_view chunk) {
    total += chunk.size();
    return sink(chunk);
  };
  auto r = http_.send(make("GET", cfg, file_path(id) + "/content", &token), o);
  // This download passes on the client's whole description, not the short fixed texts.
  auto full = [](const HttpFailure& f) {
    if (f.kind == HttpFailure::Kind::Cancelled) return ApiError::other(kCancelled);
    return ApiError::network(f.description);
  };
  if (!r) return unexpected(full(r.error()));
  const HttpResponse& resp = *r;
  if (resp.status < 200 || resp.status > 299) {
    // The error carries the body as it came, without the lookup of map_http_error, and an empty
    // text if the body was cut off.
    std::string text = resp.body_complete ? to_utf8_lossy(resp.body) : std::string();
    return unexpected(ApiError::http(status16(resp.status), text));
  }
  if (!resp.body_complete)
    return unexpected(full(
        resp.body_failure.value_or(HttpFailure{HttpFailure::Kind::Other, resp.body_error})));
  return total;
}

ApiResult<ServerFile> ApiClient::upload_content(const AppConfig& cfg, const std::string& token,
                                                const std::string& id,
                                                const std::filesystem::path& local_path,
                                                const std::string& content_hash, Cancel cancel) {
  if (cfg.mock_mode) {
    auto size = count_file_bytes(local_path);  // read before the lock: never held across I/O
    if (!size) return unexpected(read_error(size.error()));
    return with_mock([&](MockStore& m) -> ApiResult<ServerFile> {
      ServerFile* f = m.find(id);
      if (!f) return unexpected(ApiError::http(404, kMockNotFound));
      // The revision rises only for new content: at rev 3, the same hash leaves 3 and a different
      // one gives 4. The hash is the caller's and is not checked against the file.
      if (!f->content_sha256 || *f->content_sha256 != content_hash) {
        f->content_sha256 = content_hash;
        f->size = *size;
        f->rev += 1;
      }
      f->status = "synced";
      return *f;
    });
  }
  if (auto err = check_readable(local_path)) return unexpected(read_error(*err));
  HttpRequest r = make("PUT", cfg, file_path(id) + "/content", &token);
  r.headers.emplace_back("X-Content-SHA256", content_hash);
  r.headers.emplace_back("Content-Type", "application/octet-stream");
  // Only the path is handed over. The file can still change or vanish after the check above, which
  // transport_error reports through the BodyChanged and BodySource kinds.
  r.body_file = local_path;
  return one_file(send_json(r, cancel));
}

ApiResult<ServerFile> ApiClient::update_file(const AppConfig& cfg, const std::string& token,
                                             const std::string& id,
                                             const std::optional<std::string>& logical_name,
                                             const std::optional<std::string>& client_path,
                                             Cancel cancel) {
  if (cfg.mock_mode) {
    return with_mock([&](MockStore& m) -> ApiResult<ServerFile> {
      ServerFile* f = m.find(id);
      if (!f) return unexpected(ApiError::http(404, kMockNotFound));
      if (logical_name) f->logical_name = *logical_name;
      if (client_path) f->client_path = *client_path;
      return *f;
    });
  }
  // Starts as an object because a default json value is null: with neither field given, the body
  // is {}. An absent field is left out rather than sent as null, so the request does not mention
  // it.
  json body = json::object();
  if (logical_name) body["logical_name"] = *logical_name;
  if (client_path) body["client_path"] = *client_path;
  HttpRequest r = make("PATCH", cfg, file_path(id), &token);
  set_json_body(r, body);
  return one_file(send_json(r, cancel));
}

ApiResult<std::string> ApiClient::register_bind(const AppConfig& cfg, const std::string& token,
                                                const std::string& kind,
                                                const std::string& local_path,
                                                const std::optional<std::string>& label,
                                                Cancel cancel) {
  // The mock stores no bind, so each call gives a new id even for the same path.
  if (cfg.mock_mode) return new_uuid_v4();
  json body = {{"kind", kind}, {"local_path", local_path}};
  if (label) body["label"] = *label;
  HttpRequest r = make("POST", cfg, "/sync/binds", &token);
  set_json_body(r, body);
  auto v = send_json(r, cancel);
  if (!v) return unexpected(std::move(v).error());
  if (v->is_object()) {
    auto it = v->find("id");
    // Only a string id is accepted; a numeric one ends in the error below.
    if (it != v->end() && it->is_string()) return it->get<std::string>();
  }
  return unexpected(ApiError::other("Respons bind tanpa id"));
}

}  // namespace lantara
