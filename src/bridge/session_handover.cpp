/*
 * Turns the body of a session hand-over into the engine's stored session. The tokens are parsed,
 * the profile is read with the new access token, and the session is stored through the ticket
 * check before the manifest is linked. Hand-overs may run in parallel; the SessionOrder they share
 * decides whose session stays.
 */
#include "bridge/session_handover.h"

namespace lantara {

std::optional<HandedTokens> parse_session_body(std::string_view body) {
  // Without exceptions, malformed text gives a discarded value, which is no object and so ends in
  // the same return.
  auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  auto access = doc.find("access_token");
  if (access == doc.end() || !access->is_string() || access->get_ref<const std::string&>().empty())
    return std::nullopt;
  HandedTokens t;
  t.access_token = access->get<std::string>();
  auto refresh = doc.find("refresh_token");
  if (refresh != doc.end() && refresh->is_string()) t.refresh_token = refresh->get<std::string>();
  return t;
}

uint64_t SessionOrder::take() {
  std::lock_guard<std::mutex> l(mu_);
  return ++next_;
}

bool SessionOrder::store_if_latest(uint64_t ticket, const std::function<void()>& store) {
  std::lock_guard<std::mutex> l(mu_);
  // With tickets 1 and 2, if 2 stores first, then 1 < 2 returns false. An equal ticket passes.
  if (ticket < stored_) return false;
  stored_ = ticket;
  // Runs under the lock so that check and store cannot interleave; store must not call back into
  // this object, as the mutex is not recursive.
  store();
  return true;
}

void hand_over_session(SyncEngine& engine, ApiClient& api, const AppConfig& cfg,
                       const HandedTokens& tokens, SessionOrder& order, uint64_t ticket) {
  std::optional<UserInfo> profile;
  // Read outside the order's lock, so a slow profile read does not hold up a later hand-over.
  if (auto me = api.me(cfg, tokens.access_token)) profile = *me;
  TokenSet set;
  set.access_token = tokens.access_token;
  set.refresh_token = tokens.refresh_token;
  const bool stored = order.store_if_latest(
      ticket, [&] { engine.set_session(SessionData::from_tokens(set, profile, std::nullopt)); });
  // A later hand-over links with its own token.
  if (stored) engine.link_manifest();
}

BridgeResponse session_route(SyncEngine& engine, ApiClient& api, std::string_view body,
                             SessionOrder& order, uint64_t ticket) {
  auto tokens = parse_session_body(body);
  if (!tokens) return error_answer(400, "access_token wajib");
  hand_over_session(engine, api, load_config(), *tokens, order, ticket);
  // Also the answer when a newer hand-over kept this one from being stored.
  return json_answer(nlohmann::json{{"ok", true}});
}

void startup_resync(SyncEngine& engine) {
  if (!engine.session()) return;
  engine.link_manifest();
}

}  // namespace lantara
