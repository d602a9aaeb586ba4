#pragma once
// The one client through which the engine and the bridge talk to the remote API.
// All calls block the calling thread. Each takes the AppConfig its caller just loaded: with
// mock_mode the call answers from the MockStore and sends nothing. An optional cancel flag,
// when raised, ends a transfer promptly with Other "dibatalkan" (so it never counts as a
// passing network failure).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_error.h"
#include "api/http_client.h"
#include "api/mock_store.h"
#include "api/records.h"
#include "store/config.h"

namespace lantara {

using Cancel = const std::atomic<bool>*;

class ApiClient {
 public:
  explicit ApiClient(HttpTimeouts timeouts = {});

  ApiResult<TokenSet> refresh_tokens(const AppConfig& cfg, const std::string& refresh_token,
                                     Cancel cancel = nullptr);
  ApiResult<UserInfo> me(const AppConfig& cfg, const std::string& token, Cancel cancel = nullptr);
  ApiResult<std::vector<ServerFile>> manifest(const AppConfig& cfg, const std::string& token,
                                              Cancel cancel = nullptr);
  // The same records, shared: while the server's answer stays byte for byte the same, every call
  // gives the same object, so a caller can tell "nothing new" without looking at each record.
  using ManifestFiles = std::shared_ptr<const std::vector<ServerFile>>;
  ApiResult<ManifestFiles> manifest_shared(const AppConfig& cfg, const std::string& token,
                                           Cancel cancel = nullptr);
  ApiResult<ServerFile> create_file(const AppConfig& cfg, const std::string& token,
                                    const std::string& logical_name,
                                    const std::string& client_path, Cancel cancel = nullptr);
  ApiResult<ServerFile> get_file(const AppConfig& cfg, const std::string& token,
                                 const std::string& id, Cancel cancel = nullptr);
  // Whole body in memory.
  ApiResult<std::string> download_content(const AppConfig& cfg, const std::string& token,
                                          const std::string& id, Cancel cancel = nullptr);
  // Streams a 2xx body into sink (false from sink stops with Other "dibatalkan"); the same
  // failures as download_content. Returns the byte count.
  ApiResult<uint64_t> download_content_to(const AppConfig& cfg, const std::string& token,
                                          const std::string& id, const BodySink& sink,
                                          Cancel cancel = nullptr);
  // Streams the file from disk. "Baca file: {}" (OS text) when it cannot be opened or read;
  // nothing is sent when it cannot be opened.
  ApiResult<ServerFile> upload_content(const AppConfig& cfg, const std::string& token,
                                       const std::string& id,
                                       const std::filesystem::path& local_path,
                                       const std::string& content_hash, Cancel cancel = nullptr);
  ApiResult<ServerFile> update_file(const AppConfig& cfg, const std::string& token,
                                    const std::string& id,
                                    const std::optional<std::string>& logical_name,
                                    const std::optional<std::string>& client_path,
                                    Cancel cancel = nullptr);
  ApiResult<std::string> register_bind(const AppConfig& cfg, const std::string& token,
                                       const std::string& kind, const std::string& local_path,
                                       const std::optional<std::string>& label,
                                       Cancel cancel = nullptr);

  // Sends, reads the whole answer and judges it: null for an empty/white-space body.
  ApiResult<nlohmann::json> send_json(const HttpRequest& req, Cancel cancel = nullptr);
  // The same up to the parse: the answer's text (made valid UTF-8).
  ApiResult<std::string> send_text(const HttpRequest& req, Cancel cancel = nullptr);
  // The same with the body of a successful answer as it came, not yet made UTF-8; with a sink,
  // a successful answer's body goes there instead (and the text returned is empty).
  ApiResult<std::string> send_raw(const HttpRequest& req, Cancel cancel = nullptr, BodySink sink = {});
  static ApiError map_http_error(int status, const std::string& body);
  static std::string network_error_text(const HttpFailure& failure);

  HttpClient& http() { return http_; }

  // The mock store, locked for the caller's inspection (tests, diagnostics).
  template <class F>
  auto with_mock(F&& f) {
    std::lock_guard<std::mutex> lock(mock_mu_);
    return f(mock_);
  }

 private:
  HttpClient http_;
  std::mutex manifest_mu_;  // the last manifest answer read and the records it gave
  std::shared_ptr<const std::string> manifest_text_;
  ManifestFiles manifest_files_;
  std::mutex mock_mu_;
  MockStore mock_;
};

}  // namespace lantara
