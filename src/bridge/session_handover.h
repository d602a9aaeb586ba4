#pragma once
// Taking over the web UI's session (POST /session) and the background linking at start-up.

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

// None when the body is not a JSON object with a non-empty string access_token.
std::optional<HandedTokens> parse_session_body(std::string_view body);

// Profile (none on any failure), new session replacing the stored one, then manifest linking.
// Failures of the remote calls change nothing of the outcome.
void hand_over_session(SyncEngine& engine, ApiClient& api, const AppConfig& cfg,
                       const HandedTokens& tokens);

// The whole POST /session route (blocking).
BridgeResponse session_route(SyncEngine& engine, ApiClient& api, std::string_view body);

// Links tracked files to the server's files with the stored session; silent on every failure.
void startup_resync(SyncEngine& engine);

}  // namespace lantara
