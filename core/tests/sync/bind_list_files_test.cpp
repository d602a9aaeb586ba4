/*
 * Runs list_files on small real folder trees and compares the returned paths with those that touch
 * created. Each test gets its own temporary root. Where order is not the subject, results are
 * sorted or counted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sync/list_files.h"

namespace lantara {
namespace {

namespace fs = std::filesystem;

class ListFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "lantara-list-XXXXXX").string();
    // mkdtemp writes the final name into tmpl, so root_ can be taken only afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string touch(const std::string& rel) {
    fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }
  std::string root_;
};

// The upper-case THUMBS.DB shows that ignored names match without regard to case, while
// thumbs.db.bak shows that the whole name has to match.
TEST_F(ListFiles, SkipsIgnoredAndDotNamesAndDoesNotEnterDotFolders) {
  const std::string a = touch("a.txt");
  const std::string b = touch("sub/b.txt");
  const std::string c = touch("sub/deeper/c.pdf");
  touch("~$draft.docx");
  touch("THUMBS.DB");
  touch("film.crdownload");
  touch(".hidden");
  touch(".git/config");
  touch("sub/.cache/x.bin");
  touch("laporan.xlsx.lantara-pull");
  const std::string keep = touch("thumbs.db.bak");
  auto got = list_files(root_);
  std::sort(got.begin(), got.end());
  std::vector<std::string> want{a, b, c, keep};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(ListFiles, OwnFilesComeBeforeSubfolders) {
  // "z-top.txt" sorts after "a", so a plain walk by name would return a/inner.txt first.
  const std::string top = touch("z-top.txt");
  touch("a/inner.txt");
  auto got = list_files(root_);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], top);
}

TEST_F(ListFiles, FollowsLinksButEntersEachFolderOnce) {
  const std::string f = touch("sub/f.txt");
  // The link leads back to the root, so a walk without a record of visited folders would go round
  // in it. The file link is listed under its own path beside its target.
  fs::create_directory_symlink(root_, fs::path(root_) / "sub" / "loop");
  fs::create_symlink(f, fs::path(root_) / "link.txt");
  auto got = list_files(root_);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{root_ + "/link.txt", f}));
}

TEST_F(ListFiles, SkipsFifosAndUnreadableFolders) {
  const std::string f = touch("f.txt");
  ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0600), 0);
  touch("locked/secret.txt");
  fs::permissions(root_ + "/locked", fs::perms::none);
  auto got = list_files(root_);
  // Restored before the checks, since TearDown could not empty a locked folder.
  fs::permissions(root_ + "/locked", fs::perms::owner_all);
  // The pipe is never listed; root reads every folder, so only others miss the locked one.
  EXPECT_EQ(std::count(got.begin(), got.end(), root_ + "/pipe"), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), f), 1);
  const bool secret_listed = std::count(got.begin(), got.end(), root_ + "/locked/secret.txt") == 1;
  EXPECT_EQ(secret_listed, ::geteuid() == 0);
  EXPECT_EQ(got.size(), secret_listed ? 2u : 1u);
}

TEST_F(ListFiles, MissingOrNonFolderGivesNothing) {
  EXPECT_TRUE(list_files(root_ + "/nope").empty());
  EXPECT_TRUE(list_files(touch("plain.txt")).empty());
  // The plain.txt made one line above is the only file.
  EXPECT_TRUE(list_files(root_).size() == 1);
}

}  // namespace
}  // namespace lantara
