/*
 * Exercises how the engine hands out an access token: valid_token returns the stored one while it
 * is fresh enough, and otherwise trades the refresh token at /auth/refresh and stores the answer
 * as the new session. A fake clock stands still, so expiry limits can be tested to the second. A
 * refusal raises an authentication flag, which a successful refresh or a newly set session clears.
 * The concurrent tests hold a refresh at a gate and act in between, because a late answer must not
 * undo a session set meanwhile.
 */
#include <gtest/gtest.h>

#include <thread>

#include "e2e_fixture.h"

namespace lantara::test::portal {
namespace {

constexpr int64_t kStartMs = 1767225600000;  // the fake clock's start
// Session expiry is in seconds while the clock counts milliseconds: 1767225600000 / 1000 =
// 1767225600.
constexpr int64_t kNowSecs = kStartMs / 1000;

class SessionTest : public EngineTest {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<FakeClock>(kStartMs);
    make_engine(clock_);
  }
  // The count comes from the journal, so clear_journal sets it back to zero.
  size_t refreshes() const { return portal_.count("POST", "/auth/refresh"); }
  std::shared_ptr<FakeClock> clock_;
};

TEST_F(SessionTest, FreshnessMatrix) {
  struct Case {
    const char* name;
    std::optional<int64_t> expires_at;
    std::optional<std::string> refresh;
    bool want_request;
    std::optional<std::string> want_token;  // nullopt: none; "new": an issued token
  };
  // The margin is 60 s, and exactly 60 s already counts as too near: expiry at kNowSecs + 61
  // returns tok-1, while + 60 sends a refresh. An unknown expiry never triggers one. With 10 s
  // left and no refresh token, the caller gets nothing, even though the token has not yet run out.
  const Case cases[] = {
      {"no expiry, however old", std::nullopt, "ref-1", false, "tok-1"},
      {"61 s ahead", kNowSecs + 61, "ref-1", false, "tok-1"},
      {"60 s ahead", kNowSecs + 60, "ref-1", true, "new"},
      {"in the past", kNowSecs - 3600, "ref-1", true, "new"},
      {"near expiry without refresh token", kNowSecs + 10, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    portal_.clear_journal();
    // Each row sets a whole new session, so a token refreshed by an earlier row cannot satisfy a
    // later one.
    sign_in("tok-1", c.refresh, c.expires_at);
    const std::optional<std::string> got = engine().valid_token(cfg_);
    EXPECT_EQ(refreshes(), c.want_request ? 1u : 0u) << c.name;
    if (!c.want_token) {
      EXPECT_FALSE(got) << c.name;
    } else if (*c.want_token == "new") {
      ASSERT_TRUE(got) << c.name;
      // Issued tokens pile up over the rows, so the last pair is the one from this refresh; first
      // is the access token and second the refresh token.
      EXPECT_EQ(*got, portal_.issued_tokens().back().first) << c.name;
      EXPECT_EQ(engine().session()->access_token, *got) << c.name;
    } else {
      EXPECT_EQ(got, c.want_token) << c.name;
    }
    // Lacking a refresh token is not a refusal, so the flag stays down in the last row too.
    EXPECT_FALSE(engine().auth_problem()) << c.name;
  }
}

TEST_F(SessionTest, NoSessionSendsNothing) {
  engine().set_session(std::nullopt);
  EXPECT_FALSE(engine().valid_token(cfg_));
  EXPECT_TRUE(portal_.journal().empty());
}

TEST_F(SessionTest, RefreshStoresTheNewSessionWithItsExpiry) {
  portal_.set_expires_in(900);
  sign_in("tok-1", "ref-1", kNowSecs - 1);
  const auto token = engine().valid_token(cfg_);
  ASSERT_TRUE(token);
  const auto refresh_body = portal_.requests("POST", "/auth/refresh").at(0);
  EXPECT_EQ(refresh_body.body, R"({"refresh_token":"ref-1"})");
  // The refresh token in the body is the credential; the expiring access token is not sent along.
  EXPECT_FALSE(refresh_body.header("Authorization"));
  const SessionData s = *engine().session();
  EXPECT_EQ(s.access_token, *token);
  // The lifetime counts from the clock's current time: 1767225600 + 900 = 1767226500.
  EXPECT_EQ(s.expires_at, kNowSecs + 900);
  EXPECT_EQ(s.user_id, "u1");  // the user fields carry over
  EXPECT_EQ(s.refresh_token, portal_.issued_tokens().back().second);
  // Saved: a new engine on the same data home has the refreshed session.
  SyncEngine& again = make_engine(clock_);
  // token is a copy, so it can still be compared after the new engine has been made.
  EXPECT_EQ(again.session()->access_token, *token);
}

TEST_F(SessionTest, AnswerWithoutRefreshTokenOrLifetimeKeepsTheOldTokenAndNoExpiry) {
  portal_.script("POST", "/auth/refresh", ScriptedAnswer::json(200, {{"access_token", "a2"}}));
  // Zero seconds of life left lies within the 60 s margin, so this session has to be refreshed.
  sign_in("tok-1", "ref-1", kNowSecs);
  EXPECT_EQ(engine().valid_token(cfg_), "a2");
  EXPECT_EQ(engine().session()->refresh_token, "ref-1");
  // The old expiry must go. If kNowSecs stayed, the new token would count as expired and the next
  // call would refresh again.
  EXPECT_FALSE(engine().session()->expires_at);
}

TEST_F(SessionTest, RefusalRaisesTheAuthenticationFlagAndSuccessClearsIt) {
  sign_in("tok-1", "ref-1", kNowSecs);
  portal_.script("POST", "/auth/refresh",
                 ScriptedAnswer::json(401, {{"error", "refresh ditolak"}}));
  // Read after sign_in, so the increase checked below comes from the refusal.
  const int before = listener_->status_calls.load();
  EXPECT_FALSE(engine().valid_token(cfg_));
  EXPECT_TRUE(engine().auth_problem());
  EXPECT_GT(listener_->status_calls.load(), before);
  EXPECT_TRUE(listener_->last_auth_problem.load());
  EXPECT_EQ(engine().session()->access_token, "tok-1");  // the old session stays

  // Other failures leave the flag as it is (true stays true).
  for (int status : {403, 500}) {
    portal_.script("POST", "/auth/refresh", ScriptedAnswer::json(status, {{"error", "x"}}));
    EXPECT_FALSE(engine().valid_token(cfg_)) << status;
    EXPECT_TRUE(engine().auth_problem()) << status;
  }
  // A 200 whose body cannot be parsed brings no token, so it counts as a failure and must not
  // clear the flag.
  portal_.script("POST", "/auth/refresh", ScriptedAnswer::text(200, "bukan json"));
  EXPECT_FALSE(engine().valid_token(cfg_));
  EXPECT_TRUE(engine().auth_problem());

  // The scripted answers are used up, so the portal issues tokens again. This works because the
  // failures left ref-1 in the session.
  EXPECT_TRUE(engine().valid_token(cfg_));
  EXPECT_FALSE(engine().auth_problem());
}

TEST_F(SessionTest, FailuresOtherThanRefusalDoNotRaiseTheFlag) {
  sign_in("tok-1", "ref-1", kNowSecs);
  // A 400 counts as a refusal just as 401 does, unlike the statuses in the second loop.
  for (int status : {400}) {
    portal_.script("POST", "/auth/refresh", ScriptedAnswer::json(status, {{"error", "x"}}));
    EXPECT_FALSE(engine().valid_token(cfg_));
    EXPECT_TRUE(engine().auth_problem());
    // Setting the very same session again is enough to clear the flag.
    engine().set_session(engine().session());  // a hand-over clears it
    EXPECT_FALSE(engine().auth_problem());
  }
  // Here the flag starts cleared and stays so; in the previous test it starts raised and stays so.
  // Together they show that such failures leave it alone.
  for (int status : {403, 429, 503}) {
    portal_.script("POST", "/auth/refresh", ScriptedAnswer::json(status, {{"error", "x"}}));
    EXPECT_FALSE(engine().valid_token(cfg_)) << status;
    EXPECT_FALSE(engine().auth_problem()) << status;
  }
}

TEST_F(SessionTest, SimultaneousCallersShareOneRefresh) {
  sign_in("tok-1", "ref-1", kNowSecs);
  auto gate = portal_.gate("POST", "/auth/refresh");
  // Sized before the threads start, so each one writes its own slot without a lock and the vector
  // never grows under them.
  std::vector<std::optional<std::string>> got(6);
  std::vector<std::thread> callers;
  for (size_t i = 0; i < got.size(); ++i)
    callers.emplace_back([&, i] { got[i] = engine().valid_token(cfg_); });
  ASSERT_TRUE(gate->wait_arrived(1));
  // Give the other callers time to reach the refresh while the first one is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  gate->open();
  for (auto& t : callers) t.join();
  // Callers that waited have to look at the session again once the first refresh is done;
  // otherwise up to six requests would go out.
  EXPECT_EQ(refreshes(), 1u);
  for (const auto& g : got) {
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, portal_.issued_tokens().at(0).first);
  }
}

TEST_F(SessionTest, OldRefreshNeverBringsAnOldSessionBack) {
  sign_in("tok-1", "ref-1", kNowSecs);
  auto gate = portal_.gate("POST", "/auth/refresh");
  std::optional<std::string> got;
  std::thread caller([&] { got = engine().valid_token(cfg_); });
  // The session may be replaced only after the request with ref-1 is out, or the caller might see
  // the new session and never refresh.
  ASSERT_TRUE(gate->wait_arrived(1));
  // The web UI hands over a new session while the refresh is on its way.
  sign_in("handed-over", "ref-2", std::nullopt);
  gate->open();
  caller.join();
  EXPECT_EQ(engine().session()->access_token, "handed-over");
  EXPECT_EQ(engine().session()->refresh_token, "ref-2");
  // The waiting caller gets the token of the session now in force, not the one from the discarded
  // answer.
  EXPECT_EQ(got, "handed-over");
}

TEST_F(SessionTest, RefusalOfAReplacedSessionIsNoAuthenticationProblem) {
  sign_in("tok-1", "ref-1", kNowSecs);
  portal_.script("POST", "/auth/refresh", ScriptedAnswer::json(401, {{"error", "x"}}));
  auto gate = portal_.gate("POST", "/auth/refresh");
  std::thread caller([&] { engine().valid_token(cfg_); });
  ASSERT_TRUE(gate->wait_arrived(1));
  sign_in("handed-over", "ref-2", std::nullopt);
  gate->open();
  caller.join();
  // The 401 concerns ref-1, which is no longer in use, so it says nothing about the session that
  // replaced it.
  EXPECT_FALSE(engine().auth_problem());
}

TEST_F(SessionTest, MockModeRefreshesForAnHour) {
  // The configuration is passed with each call, so setting this after the engine was made still
  // takes effect.
  cfg_.mock_mode = true;
  sign_in("tok-1", "ref-1", kNowSecs);
  const auto token = engine().valid_token(cfg_);
  ASSERT_TRUE(token);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(token->rfind("mock-access-", 0), 0u);
  EXPECT_EQ(engine().session()->expires_at, kNowSecs + 3600);
  EXPECT_TRUE(portal_.journal().empty());
}

}  // namespace
}  // namespace lantara::test::portal
