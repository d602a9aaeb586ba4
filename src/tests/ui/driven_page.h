#pragma once
// Fixtures of the desktop tests: the real program under Xvfb with a fake portal, and the page in
// its web view driven through WebKitWebDriver.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "store/config.h"
#include "support/fake_portal.h"
#include "support/temp_dir.h"
#include "ui/ui_support.h"

namespace lantara::test {

namespace fs = std::filesystem;

inline constexpr const char* kTitle = "Lantara Data | Pemerintah Kabupaten Wirosa";

// The program under test: the one built beside the tests, or LANTARA_TEST_PROGRAM (to run the
// same attacks against another build, such as one without a defence).
inline std::string program_path() {
  const char* other = std::getenv("LANTARA_TEST_PROGRAM");
  return other && *other ? other : LANTARA_PROGRAM;
}

class DesktopUi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    AppConfig cfg = default_config();
    cfg.api_base_url = portal.base_url();
    ASSERT_FALSE(save_config(cfg).has_value());
    fs::create_directories(LANTARA_TEST_ARTIFACTS);
  }

  fs::path diag(const char* name) const { return state.path() / "LantaraData" / "diag" / name; }

  void save_artifact(const std::string& name, const std::string& bytes) {
    std::ofstream(fs::path(LANTARA_TEST_ARTIFACTS) / name, std::ios::binary) << bytes;
  }

  ScopedEnv no_proxy{"NO_PROXY", std::string("127.0.0.1,localhost")};
  ScopedEnv no_proxy_lower{"no_proxy", std::string("127.0.0.1,localhost")};
  ScopedEnv api_env{"LANTARA_DATA_API_BASE", std::nullopt};
  ScopedDataHome home;
  TempDir state;
  ScopedEnv state_env{"XDG_STATE_HOME", state.path().string()};
  FakePortal portal;
};

// One driver for the page checks; each session starts the program anew.
class DrivenPage : public DesktopUi {
 protected:
  void SetUp() override {
    DesktopUi::SetUp();
    if (IsSkipped()) return;
    if (own_display) {
      display = std::make_unique<OwnDisplay>();
      ASSERT_FALSE(display->name().empty()) << "Xvfb could not be started";
      display_env = std::make_unique<ScopedEnv>("DISPLAY", display->name());
    }
    port = free_port();
    driver_process = std::make_unique<Child>(
        std::vector<std::string>{"WebKitWebDriver", "--port=" + std::to_string(port)},
        state.path() / "driver.log");
    wd = std::make_unique<WebDriver>(port);
    ASSERT_TRUE(eventually([&] { return wd->ready(); })) << read_text(state.path() / "driver.log");
  }
  void TearDown() override {
    if (wd) wd->end_session();
    driver_process.reset();
    display_env.reset();
    display.reset();
    if (HasFailure())
      std::cerr << "--- driver and program output:\n" << read_text(state.path() / "driver.log");
  }

  void open_page() {
    std::string why;
    ASSERT_TRUE(wd->start_session(program_path(), {"--automation"}, &why)) << why;
    ASSERT_TRUE(wd->navigate("lantara://localhost/login"));
  }

  // An async fetch in the page; returns {status, text} or the error.
  nlohmann::json page_fetch(const std::string& expr) {
    std::string why;
    auto v = wd->run_async("(" + expr +
                               ").then(async r => done({status: r.status, text: await r.text()}))"
                               ".catch(e => done({error: String(e)}));",
                           &why);
    EXPECT_FALSE(v.is_null()) << why;
    return v;
  }

  // Tests that type through XTest get a display of their own.
  bool own_display = false;
  std::unique_ptr<OwnDisplay> display;
  std::unique_ptr<ScopedEnv> display_env;
  int port = 0;
  std::unique_ptr<Child> driver_process;
  std::unique_ptr<WebDriver> wd;
};


}  // namespace lantara::test
