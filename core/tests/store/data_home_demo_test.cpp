// Writes both state files into the data home exactly as the program would. When LANTARA_DATA_HOME
// names an empty (or missing) folder, that folder is used and the files are left there to be
// looked at; otherwise a temporary data home is used. A non-empty folder is never touched.
#include <gtest/gtest.h>

#include <cstdlib>

#include "store/config.h"
#include "store/local_store.h"
#include "support/temp_dir.h"
#include "util/time.h"
#include "util/uuid.h"

namespace lantara::test {
namespace {

namespace fs = std::filesystem;

bool usable_external_home() {
  const char* v = std::getenv("LANTARA_DATA_HOME");
  if (!v || !*v) return false;
  std::error_code ec;
  if (!fs::exists(v, ec)) return true;
  return fs::is_directory(v, ec) && fs::is_empty(v, ec);
}

TEST(DataHomeFiles, ConfigAndLocalDatabaseAsWritten) {
  ScopedEnv api("LANTARA_DATA_API_BASE", std::nullopt);
  ScopedEnv vite("VITE_API_BASE", std::nullopt);
  ScopedEnv mock("LANTARA_DATA_MOCK", std::nullopt);
  ScopedEnv dash("LANTARA_DATA_DASHBOARD_URL", std::nullopt);
  std::optional<ScopedDataHome> temp;
  if (!usable_external_home()) temp.emplace();
  fs::path home = data_home();

  AppConfig c = load_config();
  EXPECT_EQ(read_file(home / "config.json"),
            std::string("{\n  \"api_base_url\": \"") + kBuiltinApiBase +
                "\",\n  \"mock_mode\": false,\n  \"dashboard_url\": \"" + kBuiltinDashboardUrl +
                "\",\n  \"debounce_ms\": 1200\n}");
  EXPECT_EQ(c.debounce_ms, 1200u);

  LocalDb db;
  db.session = SessionData::from_tokens(TokenSet{"contoh-akses-token", "contoh-refresh-token", 3600},
                                        UserInfo{"u-1", "Budi", "opd", "opd-1", "Dinas Contoh"},
                                        std::nullopt);
  TrackedFile t;
  t.local_id = new_local_id();
  t.path = (home / "contoh.txt").string();
  t.original_name = "contoh.txt";
  t.state = "menunggu";
  t.updated_at = now_rfc3339();
  db.tracked.push_back(t);
  db.binds.push_back(PathBindLocal{new_local_id(), std::nullopt, "folder", home.string(), std::nullopt, std::nullopt});
  ASSERT_EQ(save_local(db), std::nullopt);

  std::string text = read_file(home / "local.json");
  EXPECT_EQ(text.find("contoh-akses-token"), std::string::npos);
  EXPECT_EQ(text.find("contoh-refresh-token"), std::string::npos);
  EXPECT_EQ(text.rfind("{\n  \"session\": {\n    \"access_token\": \"", 0), 0u) << text;
  EXPECT_NE(text.find("\n  \"sync_paused\": false\n}"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(load_local(), db);
}

}  // namespace
}  // namespace lantara::test
