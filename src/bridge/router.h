#pragma once
// The local router behind the `lantara` scheme: embedded files, the health answer, forwarding of
// /api/v1, the session hand-over and the pickers.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "api/http_client.h"
#include "bridge/bridge_response.h"
#include "bridge/bridge_state.h"
#include "bridge/picker.h"
#include "bridge/web_assets.h"

namespace lantara {

struct RouterContext {
  BridgeState state;
  AssetTable assets;
  std::shared_ptr<Picker> picker;
  // One dialog (and its bind) at a time.
  std::shared_ptr<std::mutex> pick_lock = std::make_shared<std::mutex>();
  HttpTimeouts forward_timeouts{std::chrono::seconds(300), std::chrono::seconds(15)};
};

// The route: the path up to its first "?".
std::string_view route_of(std::string_view path);

// Routes whose answer waits on the network, a dialog or a bind; the handler runs these off the
// main thread. Every other route answers at once.
bool route_is_slow(std::string_view method, std::string_view path);

// A request may use the stored credential (/api/v1, /session, pickers) only when it comes from
// the page itself: no Origin header (same-origin requests) or exactly lantara://localhost.
bool origin_allowed(const HeaderMap& headers);

// Never fails: every outcome is an answer. May block (see route_is_slow).
BridgeResponse route_request(const RouterContext& ctx, std::string_view method,
                             std::string_view path, std::string_view body,
                             const HeaderMap& headers);

// Embedded files with the single-page fallback (exposed for tests).
BridgeResponse serve_embedded(AssetTable assets, std::string_view path);

}  // namespace lantara
