#pragma once
// Shared set-up of the API client tests: a fake portal and a config pointing at it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "api/api_client.h"
#include "support/fake_portal.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace lantara::test {

class ApiFixture : public ::testing::Test {
 protected:
  ApiFixture() : no_proxy_("NO_PROXY", "127.0.0.1,localhost"), no_proxy_l_("no_proxy", "127.0.0.1,localhost") {}
  AppConfig cfg() const {
    AppConfig c;
    c.api_base_url = portal.base_url();
    c.mock_mode = false;
    c.dashboard_url = "https://dash.example";
    return c;
  }
  ScopedEnv no_proxy_, no_proxy_l_;
  FakePortal portal;
  ApiClient api;
};

}  // namespace lantara::test
