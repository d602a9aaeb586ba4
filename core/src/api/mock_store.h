#pragma once
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"

namespace lantara {

struct MockUser {
  std::string user_id = "mock-user-1";
  std::string display_name = "opd";
  std::string role = "opd";
  std::optional<std::string> opd_id = "opd-demo";
  std::optional<std::string> opd_name = "OPD Demo";
};

// The in-memory server of the mock mode. Not locked itself: ApiClient guards it with its mutex.
struct MockStore {
  std::vector<MockUser> users{MockUser{}};
  std::vector<ServerFile> files;

  ServerFile* find(const std::string& id);
};

}  // namespace lantara
