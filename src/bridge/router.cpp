/*
 * Decides what happens to each request of the web view: forward it to the remote API, run a local
 * operation, or serve an embedded asset. body_use and route_is_slow judge a request by its method,
 * headers or path without running it, while route_request does the work. They share the same route
 * and proof helpers, and their route lists have to agree. Two levels of trust run through the
 * code: an acceptable origin, and the stronger page proof that local operations and the stored
 * token require.
 */
#include "bridge/router.h"

#include <algorithm>
#include <cctype>

#include "bridge/forwarding.h"
#include "bridge/pick_routes.h"
#include "bridge/session_handover.h"
#include "store/config.h"
#include "util/text.h"

namespace lantara {

namespace {

bool is_api_route(std::string_view route) {
  // The slash in the prefix matters: "/api/v1/users" matches, "/api/v10" does not.
  return route == "/api/v1" || route.substr(0, 8) == "/api/v1/";
}

bool is_pick_file(std::string_view route) {
  return route == "/pick-file" || route == "/api/pick-file";
}
bool is_pick_folder(std::string_view route) {
  return route == "/pick-folder" || route == "/api/pick-folder";
}

std::string upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}


BridgeResponse health_answer(SyncEngine& engine) {
  const bool session = engine.session().has_value();
  const auto tracked = engine.list_tracked().size();
  return json_answer(nlohmann::json{{"ok", true},
                                    {"session", session},
                                    {"tracked", tracked},
                                    {"ui", "webview2-opd-spa"},
                                    {"version", kVersion}});
}

BridgeResponse forward_route(const RouterContext& ctx, const std::string& method,
                             std::string_view path, std::string_view body,
                             const HeaderMap& headers, const AnswerStream* stream) {
  const AppConfig cfg = load_config();
  std::optional<std::string> stored;
  // Frames of the portal's embed proxy carry their own token in their address; other requests
  // without the page's proof go out with what they carry themselves.
  if (page_proven(headers))
    if (auto s = ctx.state.engine->session()) stored = s->access_token;
  auto job = prepare_forward(cfg.api_base_url, stored, method, path, body, headers);
  return forward_answer(forward_to_api(job, ctx.forward_timeouts, stream));
}

bool is_body_method(std::string_view m) { return m == "POST" || m == "PUT" || m == "PATCH"; }

std::string_view media_type(std::string_view content_type) {
  auto semi = content_type.find(';');
  // Without a semicolon the position is npos and the whole text is kept. "text/plain ;
  // charset=utf-8" becomes "text/plain"; the letter case is left for the caller to ignore.
  std::string_view t = content_type.substr(0, semi);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return t;
}

}  // namespace

// The result is a view into the given path, so it lives no longer than that text.
std::string_view route_of(std::string_view path) {
  auto q = path.find('?');
  return q == std::string_view::npos ? path : path.substr(0, q);
}

// A new blocking branch in route_request needs an entry here too, or it is reported as quick.
bool route_is_slow(std::string_view method, std::string_view path) {
  const std::string m = upper(method);
  const auto route = route_of(path);
  // Tested first because route_request answers OPTIONS locally, even below /api/v1.
  if (m == "OPTIONS") return false;
  if (is_api_route(route)) return true;
  if (m == "GET" && route == "/dropped-file") return true;
  return m == "POST" && (route == "/session" || route == "/dropped-folder" ||
                         is_pick_file(route) || is_pick_folder(route));
}

bool origin_allowed(const HeaderMap& headers) {
  auto origin = request_header(headers, "origin");
  // A request without an Origin header passes; one that has it must match exactly, so the value
  // "null" is refused.
  return !origin || *origin == "lantara://localhost";
}

bool page_proven(const HeaderMap& headers) {
  // A missing proof header gives an empty optional, which never equals the expected value.
  return origin_allowed(headers) && request_header(headers, kPageProofHeader) == kPageProofValue;
}

// Returns the upper-case form, so "get" becomes "GET" and later code can compare exactly. A name
// outside the list, such as TRACE, gives none and ends as 405.
std::optional<std::string> known_method(std::string_view method) {
  static const char* known[] = {"OPTIONS", "GET", "POST", "PUT", "DELETE", "HEAD", "PATCH"};
  const std::string m = upper(method);
  for (const char* k : known)
    if (m == k) return m;
  return std::nullopt;
}

BodyUse body_use(std::string_view method, const HeaderMap& headers) {
  auto m = known_method(method);
  // This covers DELETE too: a body sent with it is skipped.
  if (!m || !is_body_method(*m)) return BodyUse::Skip;  // never sent on, so never read
  if (!origin_allowed(headers)) return BodyUse::Refuse;  // refused before anything happens
  if (page_proven(headers)) return BodyUse::Read;
  auto type = request_header(headers, "content-type");
  // The one exception to the proof: a form-encoded POST from an accepted origin. PUT and PATCH
  // without proof are refused whatever their type.
  if (*m == "POST" && type &&
      equals_ci(media_type(*type), "application/x-www-form-urlencoded"))
    return BodyUse::Read;
  return BodyUse::Refuse;
}

BridgeResponse refused_origin_answer() { return error_answer(403, "asal permintaan ditolak"); }

BridgeResponse serve_embedded(AssetTable assets, std::string_view path) {
  std::string_view route = route_of(path);
  std::string name;
  if (route.empty() || route == "/") {
    name = "index.html";
  } else {
    auto first = route.find_first_not_of('/');
    // All leading slashes go, so "//css/a.css" is looked up as "css/a.css".
    name = first == std::string_view::npos ? std::string() : std::string(route.substr(first));
  }
  if (name == "icon.png" || name == "logo-pemda.png" || name == "logo-tevalo.png")
    return logo_answer(regency_logo(assets), "image/png");
  if (name == "favicon.ico") return logo_answer(regency_logo(assets), "image/x-icon");

  if (auto data = find_asset(assets, name)) {
    BridgeResponse r;
    r.content_type = mime_for_extension(name);
    r.body = std::string(*data);
    return r;
  }
  const bool has_dot = name.find('.') != std::string::npos;
  const bool ends_html = name.size() >= 5 && name.compare(name.size() - 5, 5, ".html") == 0;
  // A missing name without a dot is taken for a page address inside the web app and gets
  // index.html: "/reports/12" does, and so does a missing "old.html". A missing "app.js" gets 404,
  // so a script request is not answered with HTML. The dot counts anywhere in the name, so
  // "/v1.2/list" is a 404 as well.
  if (has_dot && !ends_html) return not_found_answer();
  auto index = find_asset(assets, "index.html");
  if (!index) return not_found_answer();
  BridgeResponse r;
  r.content_type = "text/html; charset=utf-8";
  r.body = std::string(*index);
  return r;
}

// The order of the tests is the rule here: method name, OPTIONS, the API prefix, then the local
// routes by method. The API branch comes before the split by method, so each remaining known
// method is forwarded there.
BridgeResponse route_request(const RouterContext& ctx, std::string_view method_in,
                             std::string_view path, std::string_view body, const HeaderMap& headers,
                             const RouteExtras& extras) {
  const auto known = known_method(method_in);
  if (!known) return error_answer(405, "method not allowed");
  const std::string& method = *known;
  const std::string_view route = route_of(path);

  if (method == "OPTIONS") return options_answer();
  if (is_api_route(route)) {
    // Proof is not demanded for forwarding; without it forward_route merely leaves out the stored
    // token.
    if (!origin_allowed(headers)) return refused_origin_answer();
    return forward_route(ctx, method, path, body, headers, extras.stream);
  }
  if (method == "POST") {
    const bool local_op = route == "/session" || route == "/dropped-folder" ||
                          is_pick_file(route) || is_pick_folder(route);
    // Unknown routes are sorted out before the proof test, so they give 404 rather than 403.
    if (!local_op) return not_found_answer();
    if (!page_proven(headers)) return refused_origin_answer();
    if (route == "/dropped-folder") return dropped_folder_route(*ctx.drops, body);
    if (route == "/session") {
      SessionOrder& order = *ctx.session_order;
      // A ticket of 0 means the caller took none, so one is taken now. A caller that hands the
      // work to another thread can take it beforehand, which fixes the request's place before the
      // threads compete.
      const uint64_t ticket = extras.session_ticket ? extras.session_ticket : order.take();
      return session_route(*ctx.state.engine, *ctx.state.api, body, order, ticket);
    }
    // Without a picker the page sees the same answer as for a dialog the user closed.
    if (!ctx.picker) return cancelled_answer();
    if (is_pick_file(route))
      return pick_files_route(*ctx.state.engine, *ctx.picker, *ctx.pick_lock);
    return pick_folder_route(*ctx.state.engine, *ctx.picker, *ctx.pick_lock);
  }
  if (method == "GET") {
    // Answered without origin or proof test; it gives only whether a session exists and how many
    // items are tracked, not their contents.
    if (route == "/health") return health_answer(*ctx.state.engine);
    if (route == "/dropped-file") {
      // Read by the page's own fetch only: a frame's or an image's request carries no proof.
      if (!page_proven(headers)) return refused_origin_answer();
      return dropped_file_route(*ctx.drops, path, extras.stream);
    }
    if (route == "/icon.png" || route == "/favicon.ico" || route == "/logo-pemda.png" ||
        route == "/logo-tevalo.png")
      return logo_answer(regency_logo(ctx.assets), "image/png");
    return serve_embedded(ctx.assets, path);
  }
  if (method == "HEAD") return serve_embedded(ctx.assets, path);
  // What is left is PUT, PATCH and DELETE outside the API prefix.
  return not_found_answer();
}

}  // namespace lantara
