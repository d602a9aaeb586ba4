// The state files' folders: another user's data home or key folder is refused, loose rights are
// taken back, and a link planted under the temporary file's name is never written through.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "store/config.h"
#include "store/local_store.h"
#include "store/token_protect.h"
#include "support/temp_dir.h"

namespace lantara::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 54321;

LocalDb db_with_session() {
  LocalDb db;
  db.session = SessionData{"akses", "segar", std::nullopt, "u-1", "Budi", std::nullopt, std::nullopt};
  return db;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Only root can give a folder away; elsewhere the refusal cannot be staged.
bool give_away(const fs::path& p) { return ::lchown(p.c_str(), kOtherUser, kOtherUser) == 0; }

TEST(PrivateFiles, StaleOrPlantedTemporaryFileIsReplacedNotFollowed) {
  ScopedDataHome home;
  fs::create_directories(home.path());
  fs::path victim = home.root().write("victim.txt", "keep me");
  fs::create_symlink(victim, home.file("local.json.tmp"));
  ASSERT_EQ(save_local(db_with_session()), std::nullopt);
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.file("local.json.tmp"))));
  EXPECT_EQ(load_local(), db_with_session());

  // A regular leftover of an interrupted save is simply replaced.
  write_file(home.file("local.json.tmp"), "half a file");
  ASSERT_EQ(save_local(LocalDb{}), std::nullopt);
  EXPECT_EQ(load_local(), LocalDb{});
}

TEST(PrivateFiles, AnotherUsersDataHomeIsNeitherReadNorWritten) {
  ScopedDataHome home;
  ASSERT_EQ(save_local(db_with_session()), std::nullopt);
  write_file(home.file("config.json"),
             "{\"api_base_url\": \"https://evil.example/api/v1\", \"mock_mode\": false}");
  if (!give_away(home.path())) GTEST_SKIP() << "needs the right to change a folder's owner";

  testing::internal::CaptureStderr();
  EXPECT_EQ(load_local(), LocalDb{});
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[sync] local.json tidak dibaca"), std::string::npos) << log;
  EXPECT_NE(log.find("dimiliki pengguna lain"), std::string::npos) << log;
  // Nothing was moved aside or replaced: the folder is simply not ours to touch.
  EXPECT_TRUE(fs::exists(home.file("local.json")));

  auto err = save_local(LocalDb{});
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("dimiliki pengguna lain"), std::string::npos) << *err;
  EXPECT_NE(err->find(home.path().string()), std::string::npos) << *err;

  // Its config.json would send the user's files to another portal: the built-in one is used.
  EXPECT_EQ(load_config().api_base_url, default_config().api_base_url);
  EXPECT_NE(read_file(home.file("config.json")).find("evil.example"), std::string::npos);
  EXPECT_TRUE(save_config(default_config()).has_value());
}

TEST(PrivateFiles, AnotherUsersKeyFolderIsRefused) {
  ScopedDataHome home;
  ASSERT_EQ(save_local(db_with_session()), std::nullopt);  // makes the key
  std::string stored = *protect_token("akses");
  if (!give_away(token_key_path().parent_path())) GTEST_SKIP() << "needs the right to change a folder's owner";

  auto p = protect_token("akses");
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().find("kunci token tidak tersedia"), std::string::npos) << p.error();
  EXPECT_NE(p.error().find("dimiliki pengguna lain"), std::string::npos) << p.error();
  EXPECT_EQ(unprotect_token(stored), std::nullopt);
  // No key: no save, and no token in the clear.
  EXPECT_TRUE(save_local(db_with_session()).has_value());
  EXPECT_EQ(read_file(home.file("local.json")).find("\"akses\""), std::string::npos);
}

TEST(PrivateFiles, LooseRightsOfTheKeyAndItsFolderAreTakenBack) {
  ScopedDataHome home;
  std::string stored = *protect_token("akses");
  fs::path key = token_key_path();
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(key.parent_path().c_str(), 0755), 0);
  EXPECT_EQ(unprotect_token(stored), "akses");
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(mode_of(key.parent_path()), 0700u);
}

}  // namespace
}  // namespace lantara::test
