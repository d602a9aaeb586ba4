#pragma once
// The local router behind the `lantara` scheme: embedded files, the health answer, forwarding of
// /api/v1, the session hand-over, the pickers and the folders of a drop.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "api/http_client.h"
#include "bridge/bridge_response.h"
#include "bridge/bridge_state.h"
#include "bridge/dropped_folders.h"
#include "bridge/picker.h"
#include "bridge/session_handover.h"
#include "bridge/web_assets.h"

namespace lantara {

struct RouterContext {
  BridgeState state;
  AssetTable assets;
  std::shared_ptr<Picker> picker;
  // One dialog (and its bind) at a time.
  std::shared_ptr<std::mutex> pick_lock = std::make_shared<std::mutex>();
  HttpTimeouts forward_timeouts{std::chrono::seconds(300), std::chrono::seconds(15)};
  // The latest hand-over wins, whatever order the profile reads end in.
  std::shared_ptr<SessionOrder> session_order = std::make_shared<SessionOrder>();
  // What the latest drop onto the window held (filled by the shell).
  std::shared_ptr<DroppedFolders> drops = std::make_shared<DroppedFolders>();
};

// What the handler knows about a request beyond its plain inputs.
struct RouteExtras {
  // Where a forwarded answer goes as it arrives; null: the answer comes back whole.
  const AnswerStream* stream = nullptr;
  // Arrival order of a hand-over (from SessionOrder::take on the thread that receives requests);
  // 0: taken when the route runs.
  uint64_t session_ticket = 0;
};

// The header the program's own page sends on every request that may use the stored session,
// change local state or carry a body. A no-cors request cannot carry it, and a cross-origin
// request that adds it carries its Origin, which is refused; it is not among the CORS allowed
// headers either, so no preflight for it succeeds.
inline constexpr std::string_view kPageProofHeader = "x-lantara-page";
inline constexpr std::string_view kPageProofValue = "1";

// The methods the router knows, upper-cased whatever case the page wrote; none for others.
std::optional<std::string> known_method(std::string_view method);

// The route: the path up to its first "?".
std::string_view route_of(std::string_view path);

// Routes whose answer waits on the network, a dialog or a bind; the handler runs these off the
// main thread. Every other route answers at once.
bool route_is_slow(std::string_view method, std::string_view path);

// No Origin header (same-origin and no-cors requests) or exactly lantara://localhost. A foreign
// Origin is refused on every local operation, before anything happens.
bool origin_allowed(const HeaderMap& headers);

// The request comes from the program's own page: allowed origin and the proof header. Only such
// requests get the stored token added, hand over a session or open a picker.
bool page_proven(const HeaderMap& headers);

// Whether the handler may read a request's body. WebKit ends the whole program when it is asked
// for a body holding blob parts (files, Blobs), and nothing in the request tells such a body
// apart. The own page's bodies went through the page guard that turns them into bytes; plain form
// posts cannot carry blobs. Any other body is refused unread.
enum class BodyUse { Read, Skip, Refuse };
BodyUse body_use(std::string_view method, const HeaderMap& headers);

// Never fails: every outcome is an answer. May block (see route_is_slow).
BridgeResponse route_request(const RouterContext& ctx, std::string_view method,
                             std::string_view path, std::string_view body, const HeaderMap& headers,
                             const RouteExtras& extras = {});

// 403 for a request that may not do what it asked.
BridgeResponse refused_origin_answer();

// Embedded files with the single-page fallback (exposed for tests).
BridgeResponse serve_embedded(AssetTable assets, std::string_view path);

}  // namespace lantara
