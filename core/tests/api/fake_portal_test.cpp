// The fake portal itself: gates, one-shot and sticky scripts, server-side changes, token rules.
#include <thread>

#include "api_test_support.h"

namespace lantara::test {
namespace {

// The request needs a thread of its own, since api.me does not return while the gate holds it. The
// test waits for the arrival first, so that done being false means the call is held and not merely
// late.
TEST_F(ApiFixture, FakePortalGateHoldsUntilOpened) {
  auto gate = portal.gate("GET", "/me");
  std::atomic<bool> done{false};
  std::thread t([&] {
    (void)api.me(cfg(), "t");
    done = true;
  });
  ASSERT_TRUE(gate->wait_arrived(1));
  EXPECT_EQ(gate->held(), 1u);
  EXPECT_FALSE(done.load());
  gate->open();
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(gate->held(), 0u);
  EXPECT_TRUE(portal.wait_for("GET", "/me", 1));
}

TEST_F(ApiFixture, FakePortalScriptsOneShotAndSticky) {
  portal.script("GET", "/me", ScriptedAnswer::json(500, {{"error", "sekali"}}));
  EXPECT_EQ(api.me(cfg(), "t").error(), ApiError::http(500, "sekali"));
  EXPECT_TRUE(api.me(cfg(), "t"));  // back to the built-in route
  // Without always() a script serves one request, which is why the call before this one reached
  // the built-in route. This one answers both calls below and stays until clear_scripts.
  portal.script("GET", "/me", ScriptedAnswer::json(503, {{"error", "selalu"}}).always());
  EXPECT_FALSE(api.me(cfg(), "t"));
  EXPECT_FALSE(api.me(cfg(), "t"));
  portal.clear_scripts();
  EXPECT_TRUE(api.me(cfg(), "t"));
}

TEST_F(ApiFixture, FakePortalServerSideChangeAndTokens) {
  auto id = portal.add_file("a.txt", "/a.txt", "v1");
  EXPECT_EQ(portal.file(id)->rev, 1);
  portal.set_content(id, "v2");
  auto f = portal.file(id);
  EXPECT_EQ(f->rev, 2);
  EXPECT_EQ(f->content_sha256, sha256_hex_of("v2"));
  EXPECT_EQ(*api.download_content(cfg(), "t", id), "v2");
  auto m = api.manifest(cfg(), "t");
  ASSERT_EQ(m->size(), 1u);
  // The manifest must follow set_content as the single record does: "v2" has 2 bytes and a new
  // hash.
  EXPECT_EQ((*m)[0].content_sha256, sha256_hex_of("v2"));
  EXPECT_EQ((*m)[0].size, 2u);

  portal.require_token("start");
  portal.set_refresh_token("r0");
  EXPECT_FALSE(api.refresh_tokens(cfg(), "wrong"));
  auto t1 = api.refresh_tokens(cfg(), "r0");
  ASSERT_TRUE(t1);
  EXPECT_TRUE(api.manifest(cfg(), t1->access_token));
  EXPECT_FALSE(api.refresh_tokens(cfg(), "r0"));  // rotated: the old one is spent
  EXPECT_TRUE(api.refresh_tokens(cfg(), *t1->refresh_token));
  portal.revoke_token("start");
  EXPECT_EQ(api.manifest(cfg(), "start").error(), ApiError::http(401, "sesi tidak valid"));
  // Two refreshes succeeded, so two tokens were issued; "wrong" and the spent "r0" were refused
  // and add none, and "start" was set, not issued.
  EXPECT_EQ(portal.issued_tokens().size(), 2u);
}

}  // namespace
}  // namespace lantara::test
