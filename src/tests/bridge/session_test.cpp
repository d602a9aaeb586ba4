/*
 * Hands sessions to the bridge through POST /session, then checks what the engine holds and what
 * the fake portal was asked. A body with a usable token leads to a profile lookup at /me, a stored
 * session and a look at /sync/manifest that links tracked files; a refused body leaves the stored
 * session as it was. Engine and portal are shared through the fixture, so scripted answers and
 * portal files have to be in place before the call that meets them.
 */
#include <thread>

#include "bridge/session_handover.h"
#include "bridge_fixture.h"

namespace lantara::test {
namespace {

using Session = BridgeTest;

TEST_F(Session, RejectsBodiesWithoutAccessToken) {
  store_session("kept");
  // Besides empty, missing, numeric and null tokens, the list holds text that is not JSON and
  // valid JSON that is not an object; all of them must end in the same 400.
  for (const char* body :
       {R"({"access_token":""})", R"({"refresh_token":"r"})", "not json", "[1,2]",
        R"({"access_token":42})", R"({"access_token":null})", "", "\"text\""}) {
    auto r = call("POST", "/session", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body, R"({"error":"access_token wajib"})") << body;
    EXPECT_EQ(r.content_type, "application/json; charset=utf-8");
  }
  EXPECT_EQ(ctx.state.engine->session()->access_token, "kept");
  // An empty journal shows that the refusal comes before any portal request, /me included.
  EXPECT_EQ(portal.journal().size(), 0u);
}

TEST_F(Session, StoresProfileAndTokens) {
  auto r = call("POST", "/session", R"({"access_token":"acc","refresh_token":"ref","extra":1})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true})");
  auto me = portal.requests("GET", "/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].header("Authorization"), "Bearer acc");
  auto s = ctx.state.engine->session();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->access_token, "acc");
  EXPECT_EQ(s->refresh_token, "ref");
  EXPECT_FALSE(s->expires_at);
  EXPECT_TRUE(s->user_id.has_value()) << "profile read from /me";
  EXPECT_EQ(call("GET", "/health").body.find(R"("session":true)") != std::string::npos, true);
}

TEST_F(Session, NullRefreshAndSecondHandOverReplaceWhole) {
  call("POST", "/session", R"({"access_token":"one","refresh_token":"r1"})");
  call("POST", "/session", R"({"access_token":"two","refresh_token":null})");
  auto s = ctx.state.engine->session();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->access_token, "two");
  EXPECT_FALSE(s->refresh_token) << "nothing of the first session is carried over";
  EXPECT_FALSE(s->expires_at);
  // For refresh_token, null leaves the optional unset while "" sets it to an empty string; an
  // empty access_token, by contrast, is refused with 400.
  call("POST", "/session", R"({"access_token":"three","refresh_token":""})");
  EXPECT_EQ(ctx.state.engine->session()->refresh_token, "") << "an empty string is kept";
}

TEST_F(Session, UnreachablePortalStillStoresTheSession) {
  std::string dead;
  {
    // Lives only for this block: it is destroyed before set_base, so the profile lookup goes to an
    // address whose server is gone.
    FakePortal gone;
    dead = gone.base_url();
  }
  set_base(dead);
  auto r = call("POST", "/session", R"({"access_token":"offline","refresh_token":"r"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true})");
  auto s = ctx.state.engine->session();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->access_token, "offline");
  EXPECT_FALSE(s->user_id);
  EXPECT_FALSE(s->display_name);
  EXPECT_FALSE(s->opd_id);
  EXPECT_FALSE(s->expires_at);
}

TEST_F(Session, RejectedProfileStillStoresTheSession) {
  // The 401 costs only the profile: the hand-over still answers 200 and keeps the token, with
  // user_id unset.
  portal.script("GET", "/me", ScriptedAnswer::json(401, {{"error", "token tidak valid"}}));
  EXPECT_EQ(call("POST", "/session", R"({"access_token":"bad"})").status, 200);
  auto s = ctx.state.engine->session();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->access_token, "bad");
  EXPECT_FALSE(s->user_id);
}

TEST_F(Session, MockModeUser) {
  // The base stays at the running portal, so a stray profile request would show up in the /me
  // count below.
  set_base(portal.base_url(), /*mock=*/true);
  EXPECT_EQ(call("POST", "/session", R"({"access_token":"m"})").status, 200);
  auto s = ctx.state.engine->session();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->user_id, "mock-user-1");
  EXPECT_EQ(s->opd_id, "opd-demo");
  EXPECT_EQ(s->opd_name, "OPD Demo");
  EXPECT_EQ(portal.count("GET", "/me"), 0u);
}

TEST_F(Session, LinksTrackedFilesToTheManifest) {
  TempDir files;
  auto local = files.write("laporan.xlsx", "isi");
  TrackedFile t;
  t.local_id = "local-1";
  t.path = local.string();
  t.original_name = "laporan.xlsx";
  t.state = "menunggu";
  ctx.state.engine->push_tracked(t);
  // The tracked file starts without a server id, so finding this one on it later means the
  // hand-over linked the two.
  std::string server_id = portal.add_file("laporan.xlsx", local.string(), "isi");

  EXPECT_EQ(call("POST", "/session", R"({"access_token":"acc"})").status, 200);
  EXPECT_GE(portal.count("GET", "/sync/manifest"), 1u);
  auto linked = ctx.state.engine->tracked_file("local-1");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->server_file_id, server_id);
}

TEST_F(Session, AHandOverToAnotherUserLeavesTheFirstUsersFilesAlone) {
  // Two portal users on one desktop: the second one's manifest lists a file at the path of the
  // first one's file; the hand-over links it only for its own user.
  portal.set_me_for("tok-ani", {{"id", "u-ani"}});
  portal.set_me_for("tok-budi", {{"id", "u-budi"}});
  TempDir files;
  auto local = files.write("laporan.xlsx", "isi");
  EXPECT_EQ(call("POST", "/session", R"({"access_token":"tok-ani"})").status, 200);
  // Bound during the first user's session, which is where the file gets its user_id "u-ani".
  ctx.state.engine->bind_files({local.string()});
  ASSERT_EQ(ctx.state.engine->list_tracked().size(), 1u);
  EXPECT_EQ(ctx.state.engine->list_tracked()[0].user_id, "u-ani");
  // Added only after the first hand-over, so the file is still unlinked when the second user
  // arrives.
  const std::string server_id = portal.add_file("laporan.xlsx", local.string(), "isi");

  EXPECT_EQ(call("POST", "/session", R"({"access_token":"tok-budi"})").status, 200);
  EXPECT_EQ(ctx.state.engine->session()->user_id, "u-budi");
  EXPECT_GE(portal.count("GET", "/sync/manifest"), 1u);
  EXPECT_FALSE(ctx.state.engine->list_tracked()[0].server_file_id);

  // Handing back to the owner links the file, which shows that it was linkable all along and that
  // only the user kept it apart before.
  EXPECT_EQ(call("POST", "/session", R"({"access_token":"tok-ani"})").status, 200);
  EXPECT_EQ(ctx.state.engine->list_tracked()[0].server_file_id, server_id);
}

TEST_F(Session, StartupResyncIsSilentWithoutSession) {
  startup_resync(*ctx.state.engine);
  // Has to be checked before a session is stored, since the journal also keeps the requests of the
  // second resync.
  EXPECT_EQ(portal.journal().size(), 0u);
  store_session("stored");
  startup_resync(*ctx.state.engine);
  EXPECT_GE(portal.count("GET", "/sync/manifest"), 1u);
}

}  // namespace
}  // namespace lantara::test

namespace lantara::test {
namespace {

// The profile is read before storing: a first hand-over whose /me answers late must not replace
// the second one that already stored its session.
TEST_F(Session, LatestHandOverWinsWhateverOrderTheProfilesArrive) {
  ScriptedAnswer slow = ScriptedAnswer::json(200, {{"user_id", "u-lama"}});
  slow.delay = std::chrono::milliseconds(1500);
  portal.script("GET", "/me", slow);  // answers the first /me only
  std::thread older([&] { EXPECT_EQ(call("POST", "/session", R"({"access_token":"lama"})").status, 200); });
  // The older request must have reached /me before the newer one is sent; otherwise the newer
  // could take the slow scripted answer and the order would be reversed.
  ASSERT_TRUE(portal.wait_for("GET", "/me", 1));
  EXPECT_EQ(call("POST", "/session", R"({"access_token":"baru"})").status, 200);
  EXPECT_EQ(ctx.state.engine->session()->access_token, "baru");
  // Only after the join has the older hand-over finished, so the check that follows covers its
  // late attempt to store.
  older.join();
  EXPECT_EQ(ctx.state.engine->session()->access_token, "baru") << "the older hand-over lost";
  auto manifests = portal.requests("GET", "/sync/manifest");
  // The older hand-over answers 200 as well, but must not fetch a manifest under its own token.
  for (const auto& m : manifests) EXPECT_EQ(m.header("Authorization"), "Bearer baru");
}

}  // namespace
}  // namespace lantara::test
