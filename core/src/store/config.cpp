#include "store/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "store/private_paths.h"
#include "util/env.h"
#include "util/fd_io.h"
#include "util/os_error.h"
#include "util/strict_json.h"
#include "util/text.h"

#ifndef LANTARA_DEFAULT_API_BASE
#define LANTARA_DEFAULT_API_BASE "https://portal.lantaradata.go.id/api/v1"
#endif
#ifndef LANTARA_DEFAULT_DASHBOARD_URL
#define LANTARA_DEFAULT_DASHBOARD_URL "https://dashboard.lantaradata.go.id"
#endif

namespace lantara {

const char* const kBuiltinApiBase = LANTARA_DEFAULT_API_BASE;
const char* const kBuiltinDashboardUrl = LANTARA_DEFAULT_DASHBOARD_URL;

namespace fs = std::filesystem;

fs::path data_home() {
  if (auto v = env_var("LANTARA_DATA_HOME")) return fs::path(*v);
  // Stands in for the roaming application-data folder.
  if (auto x = env_var("XDG_DATA_HOME"); x && !x->empty()) return fs::path(*x) / "LantaraData";
  if (auto h = env_var("HOME"); h && !h->empty())
    return fs::path(*h) / ".local" / "share" / "LantaraData";
  return fs::path(".") / "LantaraData";
}

Expected<fs::path, std::string> ensure_data_home() {
  fs::path home = data_home();
  // An empty path is the working folder: nothing to create.
  if (home.empty()) return home;
  // Somebody else's folder could hand us their config.json (another portal) or read our tokens.
  if (auto foreign = foreign_owner_error(home)) return unexpected(*foreign);
  std::error_code ec;
  bool existed = fs::is_directory(home, ec);
  if (existed) return home;
  // Parents get the usual mode; the data home itself holds the user's identity and tokens.
  if (home.has_parent_path() && !home.parent_path().empty()) {
    fs::create_directories(home.parent_path(), ec);
    if (ec) return unexpected(os_error_text(ec));
  }
  if (::mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) return unexpected(os_error_text(errno));
  if (!fs::is_directory(home, ec)) return unexpected(os_error_text(ENOTDIR));
  if (auto foreign = foreign_owner_error(home)) return unexpected(*foreign);
  return home;
}

std::string trim_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string default_dashboard_url() {
  if (auto v = env_var("LANTARA_DATA_DASHBOARD_URL")) return *v;
  return kBuiltinDashboardUrl;
}

AppConfig default_config() {
  AppConfig c;
  if (auto v = env_var("LANTARA_DATA_API_BASE"))
    c.api_base_url = *v;
  else if (auto w = env_var("VITE_API_BASE"))
    c.api_base_url = *w;
  else
    c.api_base_url = kBuiltinApiBase;
  c.api_base_url = trim_trailing_slashes(std::move(c.api_base_url));
  // Full Unicode lower-casing maps no non-ASCII character onto the letters of "true" or "yes",
  // so ASCII lower-casing gives the same answer here.
  if (auto m = env_var("LANTARA_DATA_MOCK")) {
    std::string l = ascii_lower(*m);
    c.mock_mode = l == "1" || l == "true" || l == "yes";
  }
  c.dashboard_url = default_dashboard_url();
  c.debounce_ms = 1200;
  return c;
}

std::optional<AppConfig> parse_config(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto base = sj::req_string(*doc, "api_base_url");
  auto mock = sj::req_bool(*doc, "mock_mode");
  if (!base || !mock) return std::nullopt;
  AppConfig c;
  c.api_base_url = *base;
  c.mock_mode = *mock;
  if (sj::member(*doc, "dashboard_url")) {
    auto d = sj::req_string(*doc, "dashboard_url");
    if (!d) return std::nullopt;
    c.dashboard_url = *d;
  } else {
    c.dashboard_url = default_dashboard_url();
  }
  auto deb = sj::u64_or(*doc, "debounce_ms", 1200);
  if (!deb) return std::nullopt;
  c.debounce_ms = *deb;
  return c;
}

std::string serialize_config(const AppConfig& cfg) {
  OrderedJson o = OrderedJson::object();
  o["api_base_url"] = cfg.api_base_url;
  o["mock_mode"] = cfg.mock_mode;
  o["dashboard_url"] = cfg.dashboard_url;
  o["debounce_ms"] = cfg.debounce_ms;
  // Values come from valid UTF-8 (environment or a parsed file); replace guards the rest.
  return o.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

}  // namespace

AppConfig load_config() {
  fs::path home = data_home();
  // Another user's data home is neither read nor written: the built-in configuration is used.
  if (!home.empty() && foreign_owner_error(home)) return default_config();
  fs::path file = home / "config.json";
  if (auto text = read_file(file)) {
    if (auto c = parse_config(*text)) {
      c->api_base_url = trim_trailing_slashes(std::move(c->api_base_url));
      c->dashboard_url = trim_trailing_slashes(std::move(c->dashboard_url));
      return *c;
    }
  }
  AppConfig d = default_config();
  (void)save_config(d);  // best effort: the next load tries again
  return d;
}

std::optional<std::string> save_config(const AppConfig& cfg) {
  auto home = ensure_data_home();
  if (!home) return home.error();
  fs::path file = *home / "config.json";
  std::string text = serialize_config(cfg);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return os_error_text(errno);
  auto err = write_all(fd, text);
  if (::close(fd) != 0 && !err) err = os_error_text(errno);
  return err;
}

}  // namespace lantara
