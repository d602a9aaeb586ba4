/*
 * Gives bridge tests a complete router context without a window: a real engine and API client talk
 * to a fake portal, files come from a small table, and dialogs are scripted. Tests send requests
 * either as the program's own page, with the proof header, or bare, as a foreign frame would. The
 * configuration pointing at the portal is saved before client and engine are made, and the engine
 * is stopped before the pool.
 */
#pragma once
// A bridge over a real sync engine in a temporary data home, a fake portal and a small web table.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "bridge/router.h"
#include "store/config.h"
#include "support/fake_portal.h"
#include "support/temp_dir.h"

namespace lantara::test {

// Rows must stay in byte order, since lookups use binary search; "_" (0x5F) sorts before the
// lower-case letters.
inline const WebAsset kSmallTable[] = {
    {"_app/immutable/entry/app.js", "console.log('app')", {}, std::nullopt, std::nullopt},
    {"_app/version.json", R"({"version":"1"})", {}, std::nullopt, std::nullopt},
    {"docs/guide.html", "<p>guide</p>", {}, std::nullopt, std::nullopt},
    {"index.html", "<!doctype html><title>index</title>", {}, std::nullopt, std::nullopt},
    {"logo-pemda.png", "\x89PNG-logo-bytes", {}, std::nullopt, std::nullopt},
    {"ttd-elektronik.png", "\x89PNG-sign", {}, std::nullopt, std::nullopt},
};

// Scripted dialogs; counts how many are open at once.
class FakePicker : public Picker {
 public:
  std::vector<std::string> pick_files() override { return enter(files); }
  std::optional<std::string> pick_folder() override {
    // An unset folder becomes an empty list, which comes back as none, like a cancelled dialog.
    auto p = enter(folder ? std::vector<std::string>{*folder} : std::vector<std::string>{});
    if (p.empty()) return std::nullopt;
    return p.front();
  }
  std::vector<std::string> files;
  std::optional<std::string> folder;
  std::atomic<int> calls{0};
  std::atomic<int> open_now{0};
  std::atomic<int> max_open{0};
  // When set, a dialog stays open until release() is called.
  void hold() {
    std::lock_guard<std::mutex> l(mu_);
    held_ = true;
  }
  void release() {
    std::lock_guard<std::mutex> l(mu_);
    held_ = false;
    cv_.notify_all();
  }

 private:
  // Common path of both dialogs. The open count rises before the wait, so a test can see a held
  // dialog as open.
  std::vector<std::string> enter(std::vector<std::string> result) {
    ++calls;
    int now = ++open_now;
    int seen = max_open.load();
    // Raises the maximum without a lock. A failed exchange reloads seen, so with now = 2 and seen
    // = 1 it retries until 2 is stored or another thread has recorded at least 2.
    while (now > seen && !max_open.compare_exchange_weak(seen, now)) {
    }
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [&] { return !held_; });
    }
    --open_now;
    return result;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_base(portal.base_url());
    ctx.state.runtime = std::make_shared<BlockingPool>(2);
    ctx.state.api = std::make_shared<ApiClient>();
    ctx.state.engine = SyncEngine::create(ctx.state.api, std::make_unique<NoopListener>());
    ctx.assets = AssetTable(kSmallTable);
    ctx.picker = picker;
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so either pointer may still be
    // null.
    if (ctx.state.engine) ctx.state.engine->stop();
    if (ctx.state.runtime) ctx.state.runtime->stop();
  }

  void set_base(const std::string& base, bool mock = false) {
    AppConfig cfg = default_config();
    cfg.api_base_url = base;
    cfg.mock_mode = mock;
    // A failed assertion here leaves only this helper, not the calling test.
    ASSERT_FALSE(save_config(cfg).has_value());
  }

  // A request of the program's own page: it carries the page's proof.
  BridgeResponse call(std::string_view method, std::string_view path, std::string_view body = {},
                      HeaderMap headers = {}) {
    headers.emplace(std::string(kPageProofHeader), std::string(kPageProofValue));
    return route_request(ctx, method, path, body, headers);
  }
  // A request as any frame can make it: exactly the given headers.
  BridgeResponse call_bare(std::string_view method, std::string_view path,
                           std::string_view body = {}, const HeaderMap& headers = {}) {
    return route_request(ctx, method, path, body, headers);
  }

  void store_session(const std::string& token) {
    SessionData s;
    s.access_token = token;
    ctx.state.engine->set_session(s);
  }

  // Members are destroyed in reverse order: ctx drops its engine and client before the portal, the
  // data home and the environment settings go. The two proxy variables keep loopback requests away
  // from a proxy set on the machine.
  ScopedEnv no_proxy{"NO_PROXY", std::string("127.0.0.1,localhost")};
  ScopedEnv no_proxy_lower{"no_proxy", std::string("127.0.0.1,localhost")};
  ScopedEnv api_env{"LANTARA_DATA_API_BASE", std::nullopt};
  ScopedEnv mock_env{"LANTARA_DATA_MOCK", std::nullopt};
  ScopedDataHome home;
  FakePortal portal;
  std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
  RouterContext ctx;
};

}  // namespace lantara::test
