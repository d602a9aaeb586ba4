#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace lantara {

struct AppConfig {
  std::string api_base_url;  // after load_config never ends in "/"
  bool mock_mode = false;
  std::string dashboard_url;
  uint64_t debounce_ms = 1200;
  bool operator==(const AppConfig&) const = default;
};

// LANTARA_DATA_HOME when set (empty = the working folder), else
// ${XDG_DATA_HOME:-$HOME/.local/share}/LantaraData, else ./LantaraData. Creates nothing.
std::filesystem::path data_home();
// data_home() created with missing parents, mode 0700; an empty path (working folder) needs nothing.
// Error = the OS message.
Expected<std::filesystem::path, std::string> ensure_data_home();

// Reads config.json afresh; a missing or rejected file is replaced by default_config() (best effort).
AppConfig load_config();
// Writes config.json (truncate in place). nullopt = ok, else the OS message.
std::optional<std::string> save_config(const AppConfig& cfg);
AppConfig default_config();
std::string default_dashboard_url();

// Pure parts, also for tests. parse_config applies no slash trimming; nullopt = rejected.
std::optional<AppConfig> parse_config(std::string_view text);
std::string serialize_config(const AppConfig& cfg);
// Removes every trailing '/'.
std::string trim_trailing_slashes(std::string s);

// Built-in addresses; settings of the build.
extern const char* const kBuiltinApiBase;
extern const char* const kBuiltinDashboardUrl;

}  // namespace lantara
