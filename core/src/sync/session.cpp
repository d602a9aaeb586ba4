// Keeping the session's access token fresh for the engine's own requests.
#include <condition_variable>

#include "sync/owner_rules.h"
#include "sync/sync_engine.h"
#include "util/time.h"

namespace lantara {

namespace {
constexpr int64_t kRefreshMarginSecs = 60;
}

// One refresh request that callers holding the same refresh token share.
struct SyncEngine::RefreshFlight {
  std::string refresh_token;
  bool done = false;
  std::optional<std::string> result;
  std::condition_variable cv;
};

std::optional<std::string> SyncEngine::valid_token(const AppConfig& cfg) {
  return token_for(cfg, std::nullopt);
}

std::optional<std::string> SyncEngine::token_for(const AppConfig& cfg, const std::optional<std::string>& owner) {
  // The token and the look at its user come from one copy of the session.
  std::optional<SessionData> s = session();
  if (!s || held_for_owner(owner, s)) return std::nullopt;
  const int64_t now_secs = clock().now_ms() / 1000;
  if (!s->expires_at || *s->expires_at > saturating_add_signed(now_secs, kRefreshMarginSecs))
    return s->access_token;
  std::optional<std::string> token = refresh_session(cfg, *s);
  // A refresh answered after a hand-over gives the new session's token.
  if (token && owner && not_for_token(owner, *token)) return std::nullopt;
  return token;
}

std::optional<std::string> SyncEngine::refresh_session(const AppConfig& cfg, const SessionData& s) {
  if (!s.refresh_token) return std::nullopt;
  const std::string sent = *s.refresh_token;

  std::shared_ptr<RefreshFlight> flight;
  {
    std::unique_lock<std::mutex> lock(refresh_mu_);
    if (refresh_flight_ && refresh_flight_->refresh_token == sent) {
      std::shared_ptr<RefreshFlight> joined = refresh_flight_;
      joined->cv.wait(lock, [&] { return joined->done; });
      return joined->result;
    }
    flight = std::make_shared<RefreshFlight>();
    flight->refresh_token = sent;
    refresh_flight_ = flight;
  }

  // Whoever joined this flight is released with its result, even if the refresh throws.
  struct Land {
    SyncEngine* engine;
    std::shared_ptr<RefreshFlight> flight;
    std::optional<std::string> result;
    ~Land() {
      std::lock_guard<std::mutex> lock(engine->refresh_mu_);
      flight->result = result;
      flight->done = true;
      if (engine->refresh_flight_ == flight) engine->refresh_flight_.reset();
      flight->cv.notify_all();
    }
  } land{this, flight, std::nullopt};
  land.result = send_refresh(cfg, s);
  return land.result;
}

std::optional<std::string> SyncEngine::send_refresh(const AppConfig& cfg, const SessionData& s) {
  const std::string sent = *s.refresh_token;
  ApiResult<TokenSet> answer = api().refresh_tokens(cfg, sent, cancel_flag());
  if (answer) {
    const int64_t now_secs = clock().now_ms() / 1000;
    bool stored = false;
    std::optional<std::string> current;
    change([&](Txn& t) {
      const std::optional<SessionData>& cur = t.db().session;
      // A session handed over meanwhile (or a sign-out) wins over this older refresh.
      if (cur && cur->refresh_token == sent) {
        t.set_session(SessionData::from_tokens_at(now_secs, *answer, std::nullopt, s));
        auth_problem_.store(false);
        stored = true;
      }
      if (t.db().session) current = t.db().session->access_token;
    });
    if (stored) return answer->access_token;
    return current;
  }

  const ApiError& e = answer.error();
  if (e.kind == ApiError::Kind::Http && (e.status == 400 || e.status == 401)) {
    // Only a refusal of the session that is still stored is an authentication problem.
    const bool still_stored = read_db([&](const LocalDb& db, const TrackedIndex&) {
      return db.session && db.session->refresh_token == sent;
    });
    if (still_stored) {
      auth_problem_.store(true);
      listener_->status_changed(status());
    }
  }
  return std::nullopt;
}

}  // namespace lantara
