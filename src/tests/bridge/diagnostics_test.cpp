/*
 * Checks the diagnostic files against a real folder tree: their contents, their private modes, and
 * the refusal to write through links. The fixture points XDG_STATE_HOME at a fresh temporary
 * folder, so the user's own diagnostics stay untouched, and each test works on the folder derived
 * from it.
 */
#include "app/diagnostics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace lantara::test {
namespace {

namespace fs = std::filesystem;

class Diagnostics : public ::testing::Test {
 protected:
  TempDir state;
  // Needs state to be built first, so the two members must keep this order.
  ScopedEnv env{"XDG_STATE_HOME", state.path().string()};
  fs::path dir() const { return state.path() / "LantaraData" / "diag"; }
  unsigned mode(const fs::path& p) const {
    // lstat reports a link itself rather than its target, so a link cannot pass for a private
    // file.
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
};

TEST_F(Diagnostics, MarkersInAPrivateFolder) {
  write_boot_marker();
  write_ui_mode_marker();
  EXPECT_EQ(read_file(dir() / "lantara-native-boot.txt"), "boot 0.7.0\n");
  EXPECT_EQ(read_file(dir() / "lantara-native-ui-mode.txt"),
            "webview2-inprocess\ncustom-protocol:lantara\nui:admin-opd-spa\nno-edge\nno-localhost-"
            "http\n");
  EXPECT_EQ(mode(dir()), 0700u);
  EXPECT_EQ(mode(dir().parent_path()), 0700u);
  EXPECT_EQ(mode(dir() / "lantara-native-boot.txt"), 0600u);

  write_boot_marker();
  EXPECT_EQ(read_file(dir() / "lantara-native-boot.txt"), "boot 0.7.0\n")
      << "replaced, not appended";
  append_diag_file("lantara-native-protocol.log", "a\n");
  append_diag_file("lantara-native-protocol.log", "b\n");
  EXPECT_EQ(read_file(dir() / "lantara-native-protocol.log"), "a\nb\n");
  write_panic("ui: x");
  write_panic("ui: y");
  // The panic file keeps the last text alone, whereas the protocol log above grows with each call.
  EXPECT_EQ(read_file(dir() / "lantara-native-panic.txt"), "ui: y");
}

TEST_F(Diagnostics, LooseFolderIsMadePrivate) {
  // The mode is then set explicitly, so the umask of the test run does not matter.
  fs::create_directories(dir());
  ::chmod(dir().c_str(), 0755);
  write_boot_marker();
  EXPECT_EQ(mode(dir()), 0700u);
}

TEST_F(Diagnostics, PlantedSymlinksAreNotFollowed) {
  // The folder is real here and only the files in it are links.
  fs::create_directories(dir());
  auto victim = state.write("victim.txt", "keep");
  fs::create_symlink(victim, dir() / "lantara-native-boot.txt");
  fs::create_symlink(victim, dir() / "lantara-native-protocol.log");
  write_boot_marker();
  append_diag_file("lantara-native-protocol.log", "GET lantara://localhost/ path=/ body_len=0\n");
  // A followed boot marker would have replaced "keep", and a followed log line would have been
  // added to it.
  EXPECT_EQ(read_file(victim), "keep");
}

TEST_F(Diagnostics, FolderThatIsASymlinkIsRefused) {
  fs::create_directories(dir().parent_path());
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), dir());
  write_boot_marker();
  EXPECT_FALSE(fs::exists(elsewhere.path() / "lantara-native-boot.txt"));
  // The refusal is also visible to callers, who get no folder at all.
  EXPECT_FALSE(ensure_diag_dir().has_value());
}

TEST_F(Diagnostics, RelativeStateHomeIsIgnored) {
  // Overrides the fixture's absolute value for this test, so the path has to come from HOME
  // instead.
  ScopedEnv relative{"XDG_STATE_HOME", std::string("relative/state")};
  ScopedEnv home{"HOME", state.path().string()};
  EXPECT_EQ(diag_dir(), state.path() / ".local" / "state" / "LantaraData" / "diag");
}

}  // namespace
}  // namespace lantara::test
