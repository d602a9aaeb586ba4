#pragma once
// Taking over the web UI's session (POST /session) and the background linking at start-up.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_client.h"
#include "bridge/bridge_response.h"
#include "store/config.h"
#include "sync/sync_engine.h"

namespace lantara {

struct HandedTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
};

// Hand-overs numbered in arrival order; an older one whose profile read ends later does not
// replace a newer one already stored.
class SessionOrder {
 public:
  uint64_t take();
  // Runs store() unless a later ticket was stored already; true when it ran.
  bool store_if_latest(uint64_t ticket, const std::function<void()>& store);

 private:
  std::mutex mu_;
  uint64_t next_ = 0;
  uint64_t stored_ = 0;
};

// None when the body is not a JSON object with a non-empty string access_token.
std::optional<HandedTokens> parse_session_body(std::string_view body);

// Profile (none on any failure), new session replacing the stored one, then manifest linking.
// Failures of the remote calls change nothing of the outcome.
void hand_over_session(SyncEngine& engine, ApiClient& api, const AppConfig& cfg,
                       const HandedTokens& tokens, SessionOrder& order, uint64_t ticket);

// The whole POST /session route (blocking).
BridgeResponse session_route(SyncEngine& engine, ApiClient& api, std::string_view body,
                             SessionOrder& order, uint64_t ticket);

// Links tracked files to the server's files with the stored session; silent on every failure.
void startup_resync(SyncEngine& engine);

}  // namespace lantara
