#pragma once
// An engine against the in-process fake portal, in a temporary data home, for the tests of
// session freshness, uploads, binding, discovery, reconcile and pull.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "api/api_client.h"
#include "support/fake_portal.h"
#include "support/temp_dir.h"
#include "sync/clock.h"
#include "sync/state_rules.h"
#include "sync/sync_engine.h"

namespace lantara::test::portal {

// Polls until pred holds or a few seconds passed.
inline bool eventually_within(const std::function<bool()>& pred,
                              std::chrono::milliseconds limit = std::chrono::seconds(8)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

class RecordingListener final : public SyncListener {
 public:
  void tracked_changed(const std::vector<TrackedFile>&) override { ++tracked_calls; }
  void status_changed(const SyncStatus& s) override {
    ++status_calls;
    last_auth_problem = s.auth_problem;
    if (!s.online) ++offline_reports;
  }
  std::atomic<int> tracked_calls{0};
  std::atomic<int> status_calls{0};
  std::atomic<bool> last_auth_problem{false};
  std::atomic<int> offline_reports{0};  // statuses told with the offline flag
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest()
      : no_proxy_("NO_PROXY", "127.0.0.1,localhost"),
        no_proxy_lower_("no_proxy", "127.0.0.1,localhost") {
    cfg_.api_base_url = portal_.base_url();
    cfg_.mock_mode = false;
    cfg_.dashboard_url = "http://127.0.0.1/";
    cfg_.debounce_ms = 50;
    std::filesystem::create_directories(home_.path());
    api_ = std::make_shared<ApiClient>(
        HttpTimeouts{std::chrono::milliseconds(5000), std::chrono::milliseconds(2000)});
  }
  ~EngineTest() override {
    if (engine_) engine_->stop();
  }

  // A new engine on the same data home (the previous one is stopped first).
  SyncEngine& make_engine(std::shared_ptr<Clock> clock = nullptr) {
    if (engine_) engine_->stop();
    engine_.reset();
    EngineOptions o;
    o.clock = clock;
    o.config_loader = [this] { return cfg_; };
    o.db_file = home_.file("local.json");
    o.timings.dispatcher_idle = std::chrono::milliseconds(100);
    o.timings.reconcile_interval = std::chrono::milliseconds(1000);
    o.timings.discover_pause = std::chrono::milliseconds(50);
    o.timings.link_wait = link_wait_;
    o.on_step = on_step_;
    auto listener = std::make_unique<RecordingListener>();
    listener_ = listener.get();
    engine_ = SyncEngine::create(api_, std::move(listener), std::move(o));
    return *engine_;
  }

  SyncEngine& engine() { return *engine_; }

  void sign_in(const std::string& access = "tok-1", std::optional<std::string> refresh = "ref-1",
               std::optional<int64_t> expires_at = std::nullopt) {
    SessionData s;
    s.access_token = access;
    s.refresh_token = std::move(refresh);
    s.expires_at = expires_at;
    s.user_id = "u1";
    engine_->set_session(s);
  }

  std::string file(const std::string& rel, const std::string& content) {
    return files_.write(rel, content).string();
  }

  std::optional<TrackedFile> by_path(const std::string& path) {
    for (const TrackedFile& f : engine_->list_tracked())
      if (f.path == path) return f;
    return std::nullopt;
  }

  // Binds a file and waits until its upload is done.
  TrackedFile bind_synced(const std::string& path) {
    engine_->bind_files({path});
    drain();
    auto f = by_path(path);
    EXPECT_TRUE(f);
    return f ? *f : TrackedFile{};
  }

  // Runs checks and uploads until nothing is due or running.
  void drain() {
    for (int i = 0; i < 50; ++i) {
      const std::vector<std::string> due = engine_->take_due();
      for (const std::string& id : due) engine_->check_file(id);
      engine_->pool().wait_idle();
      engine_->dispatch_pass();
      engine_->wait_uploads_idle();
      bool busy = false;
      const int64_t now = engine_->clock().now_ms();
      for (const TrackedFile& f : engine_->list_tracked())
        if (f.state == kStateUploading || (f.state == kStateWaiting && f.next_retry_at <= now))
          busy = true;
      if (!busy && due.empty()) return;
    }
  }

  ScopedDataHome home_;
  TempDir files_{"lantara-files"};
  ScopedEnv no_proxy_;
  ScopedEnv no_proxy_lower_;
  FakePortal portal_;
  AppConfig cfg_;
  // Tests of the linking rule set a real wait; the others create at once.
  std::chrono::milliseconds link_wait_{0};
  // Told the engine's named steps (set before make_engine); none by default.
  std::function<void(const char*)> on_step_;
  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<SyncEngine> engine_;
  RecordingListener* listener_ = nullptr;
};

}  // namespace lantara::test::portal
