// Two portal users taking turns on one desktop account: each one's binds and files reach the
// portal only under that user's own sign-in. The real engine against the in-process fake portal,
// whose request log shows what went out under whose token.
#include <gtest/gtest.h>

#include <set>

#include "e2e_fixture.h"

namespace lantara::test::portal {
namespace {

namespace fs = std::filesystem;

class TwoUsers : public EngineTest {
 protected:
  TwoUsers() {
    portal_.set_me_for("tok-ani", {{"id", "u-ani"}, {"username", "ani"}});
    portal_.set_me_for("tok-budi", {{"id", "u-budi"}, {"username", "budi"}});
  }

  // What the desktop does with the tokens the web UI posts to /session: the profile read with
  // them, the session replaced whole, then linking.
  void hand_over(const std::string& token) {
    std::optional<UserInfo> profile;
    if (auto me = api_->me(cfg_, token)) profile = *me;
    TokenSet set;
    set.access_token = token;
    engine().set_session(SessionData::from_tokens(set, profile, std::nullopt));
    engine().link_manifest();
  }

  static bool from(const RecordedRequest& r, const std::string& token) {
    return r.header("Authorization") == "Bearer " + token;
  }

  // The requests sent with this token that concern one of these local paths or server ids:
  // creates and registrations name the path in their body, the others the id in their path.
  std::vector<std::string> touching(const std::string& token, const std::vector<std::string>& paths,
                                    const std::set<std::string>& ids) {
    std::vector<std::string> out;
    for (const RecordedRequest& r : portal_.journal()) {
      if (!from(r, token) || r.path.find("/manifest") != std::string::npos || r.path.ends_with("/me")) continue;
      bool hit = false;
      for (const std::string& p : paths) hit = hit || r.body.find(p) != std::string::npos;
      std::string rest = r.path;
      while (!rest.empty()) {
        const size_t slash = rest.find('/', 1);
        hit = hit || ids.count(rest.substr(1, slash == std::string::npos ? std::string::npos : slash - 1)) > 0;
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
      }
      if (hit) out.push_back(r.method + " " + r.path + " " + r.body);
    }
    return out;
  }

  // Two reconcile passes after now: every road (discovery, rescan, dispatcher, pull) had its turn.
  void passes() {
    const size_t seen = portal_.count("GET", "/sync/manifest");
    ASSERT_TRUE(eventually_within([&] { return portal_.count("GET", "/sync/manifest") >= seen + 2; }));
    engine().wait_uploads_idle();
  }

  bool synced(const std::string& path, const std::string& content) {
    const auto f = by_path(path);
    return f && f->state == kStateSynced && f->synced_hash == sha256_hex_of(content) && f->server_file_id &&
           portal_.file(*f->server_file_id) && portal_.file(*f->server_file_id)->content == content;
  }

  std::set<std::string> server_ids_below(const std::string& folder) {
    std::set<std::string> out;
    for (const TrackedFile& f : engine().list_tracked())
      if (f.path.starts_with(folder) && f.server_file_id) out.insert(*f.server_file_id);
    return out;
  }

  static size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
};

TEST_F(TwoUsers, EachUsersBindsSyncOnlyWhileThatUserIsSignedIn) {
  const std::string ani_dir = files_.path().string() + "/ani";
  const std::string ani_single_dir = files_.path().string() + "/lepas";
  const std::string budi_dir = files_.path().string() + "/budi";
  const std::string ani_a = file("ani/anggaran.txt", "anggaran v1");
  const std::string ani_b = file("ani/sub/surat.txt", "surat v1");
  const std::string ani_single = file("lepas/nota.txt", "nota v1");
  const std::string budi_a = file("budi/jadwal.txt", "jadwal v1");
  fs::create_directories(ani_single_dir);

  make_engine();
  engine().start();
  hand_over("tok-ani");
  engine().bind_folder(ani_dir);
  engine().bind_files({ani_single});
  ASSERT_TRUE(eventually_within([&] {
    return synced(ani_a, "anggaran v1") && synced(ani_b, "surat v1") && synced(ani_single, "nota v1");
  }));
  const std::set<std::string> ani_ids = [&] {
    std::set<std::string> ids = server_ids_below(ani_dir);
    ids.insert(*by_path(ani_single)->server_file_id);
    return ids;
  }();
  ASSERT_EQ(ani_ids.size(), 3u);
  for (const PathBindLocal& b : engine().list_binds()) EXPECT_EQ(b.user_id, "u-ani") << b.path;

  // Budi signs in on the same desktop and binds a folder of his own.
  testing::internal::CaptureStderr();
  hand_over("tok-budi");
  engine().bind_folder(budi_dir);
  ASSERT_TRUE(eventually_within([&] { return synced(budi_a, "jadwal v1"); }));
  hand_over("tok-budi");  // the page mounted again: same user, no second line
  passes();
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(told, "milik pengguna lain"), 1u) << told;

  // A restart while Budi is signed in keeps every bind's user (local.json and its journal).
  make_engine();
  testing::internal::CaptureStderr();
  engine().start();
  passes();
  EXPECT_EQ(count_of(testing::internal::GetCapturedStderr(), "milik pengguna lain"), 1u);

  // Ani's folder gets a new file and a changed one, her single file changes and gets a
  // neighbour, and one of her files changes on the server; Budi's folder gets a new file.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string ani_new = file("ani/baru.txt", "baru dari ani");
  write_file(ani_a, "anggaran v2");
  write_file(ani_single, "nota v2");
  const std::string ani_beside = file("lepas/lampiran.txt", "lampiran");
  const std::string pulled_id = *by_path(ani_b)->server_file_id;
  portal_.set_content(pulled_id, "surat versi server");
  const std::string budi_new = file("budi/rapat.txt", "rapat");
  ASSERT_TRUE(eventually_within([&] { return synced(budi_new, "rapat"); }));
  passes();

  const std::vector<std::string> ani_paths{ani_dir, ani_single_dir};
  EXPECT_EQ(touching("tok-budi", ani_paths, ani_ids), std::vector<std::string>{});
  EXPECT_EQ(by_path(ani_a)->state, kStateWaiting);
  EXPECT_EQ(read_file(ani_b), "surat v1");
  EXPECT_FALSE(by_path(ani_new));
  EXPECT_FALSE(by_path(ani_beside));
  EXPECT_EQ(portal_.file(*by_path(ani_a)->server_file_id)->content, "anggaran v1");
  const std::set<std::string> budi_ids = server_ids_below(budi_dir);
  ASSERT_EQ(budi_ids.size(), 2u);
  for (const std::string& id : budi_ids) EXPECT_FALSE(ani_ids.count(id));

  // Ani signs in again: her held work goes out under her token; Budi's change now waits.
  const size_t creates_before = portal_.count("POST", "/sync/files");
  hand_over("tok-ani");
  write_file(budi_a, "jadwal v2");
  ASSERT_TRUE(eventually_within([&] {
    return synced(ani_new, "baru dari ani") && synced(ani_a, "anggaran v2") && synced(ani_single, "nota v2") &&
           synced(ani_beside, "lampiran") && read_file(ani_b) == "surat versi server";
  }, std::chrono::seconds(15)));
  EXPECT_EQ(portal_.count("POST", "/sync/files"), creates_before + 2);
  for (const std::string& p : {ani_new, ani_beside}) {
    EXPECT_EQ(by_path(p)->user_id, "u-ani") << p;
    bool registered = false;
    for (const RecordedRequest& r : portal_.requests("POST", "/sync/binds"))
      registered = registered || (from(r, "tok-ani") && r.json().value("local_path", "") == p);
    EXPECT_TRUE(registered) << p;
  }
  bool pulled = false;
  for (const RecordedRequest& r : portal_.requests("GET", "/sync/files/" + pulled_id + "/content"))
    pulled = pulled || from(r, "tok-ani");
  EXPECT_TRUE(pulled);
  passes();
  EXPECT_EQ(touching("tok-ani", {budi_dir}, budi_ids), std::vector<std::string>{});
  EXPECT_EQ(portal_.file(*by_path(budi_a)->server_file_id)->content, "jadwal v1");

  // And Budi's change goes out once he is back.
  hand_over("tok-budi");
  ASSERT_TRUE(eventually_within([&] { return synced(budi_a, "jadwal v2"); }));
  EXPECT_EQ(touching("tok-budi", ani_paths, ani_ids), std::vector<std::string>{});
}

TEST_F(TwoUsers, AHandOverDuringALongBindLeavesTheRestOfTheBindToItsUser) {
  // A folder is bound group by group, each group's files registered before the next group is
  // read. Budi signs in right after the first registration of Ani's folder bind.
  const std::string dir = files_.path().string() + "/ani";
  std::vector<std::string> paths;
  for (int i = 0; i < 24; ++i)
    paths.push_back(file("ani/berkas" + std::to_string(i) + ".txt", "isi " + std::to_string(i)));
  std::optional<UserInfo> budi;
  if (auto me = api_->me(cfg_, "tok-budi")) budi = *me;
  ASSERT_TRUE(budi);
  std::atomic<bool> handed{false};
  on_step_ = [this, &handed, budi](const char* step) {
    if (std::string(step) != "bind:registered" || handed.exchange(true)) return;
    TokenSet set;
    set.access_token = "tok-budi";
    engine().set_session(SessionData::from_tokens(set, budi, std::nullopt));
  };
  make_engine();
  hand_over("tok-ani");
  engine().bind_folder(dir);
  ASSERT_TRUE(handed.load());
  ASSERT_EQ(engine().session()->user_id, "u-budi");
  drain();

  // The whole bind is Ani's: nothing of it is registered, created or sent under Budi.
  for (const PathBindLocal& b : engine().list_binds()) EXPECT_EQ(b.user_id, "u-ani") << b.path;
  ASSERT_EQ(engine().list_tracked().size(), paths.size());
  for (const TrackedFile& f : engine().list_tracked()) EXPECT_EQ(f.user_id, "u-ani") << f.path;
  EXPECT_EQ(touching("tok-budi", {dir}, {}), std::vector<std::string>{});

  // And all of it goes out under Ani's token once she is back.
  hand_over("tok-ani");
  drain();
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_TRUE(synced(paths[i], "isi " + std::to_string(i))) << paths[i];
  EXPECT_EQ(touching("tok-budi", {dir}, {}), std::vector<std::string>{});
  engine().stop();
}

TEST_F(TwoUsers, AManifestReadBeforeAHandOverLinksNothingOfTheNextUser) {
  // Budi's file waits for its first link (no create before it); a record of its path is in the
  // manifest Ani's linking is reading when Budi signs in.
  link_wait_ = std::chrono::hours(1);
  const std::string path = file("budi/jadwal.txt", "jadwal");
  auto profile = [&](const std::string& token) {
    std::optional<UserInfo> p;
    if (auto me = api_->me(cfg_, token)) p = *me;
    TokenSet set;
    set.access_token = token;
    return SessionData::from_tokens(set, p, std::nullopt);
  };
  make_engine();
  engine().set_session(profile("tok-budi"));
  engine().bind_files({path});
  ASSERT_EQ(by_path(path)->user_id, "u-budi");
  const std::string record = portal_.add_file("jadwal.txt", path, "jadwal");
  engine().set_session(profile("tok-ani"));
  std::shared_ptr<Gate> manifests = portal_.gate("GET", "/sync/manifest");
  std::thread linking([&] { engine().link_manifest(); });
  ASSERT_TRUE(manifests->wait_arrived(1));
  engine().set_session(profile("tok-budi"));
  manifests->open();
  linking.join();
  EXPECT_FALSE(by_path(path)->server_file_id);

  // Budi's own linking links it.
  ASSERT_TRUE(engine().link_manifest());
  EXPECT_EQ(by_path(path)->server_file_id, record);
  EXPECT_EQ(by_path(path)->state, kStateSynced);
  engine().stop();
}

TEST_F(TwoUsers, AnUnknownUserHoldsNothingBack) {
  // A profile that cannot be read leaves the session without a user: the binds sync as before.
  portal_.script("GET", "/me", ScriptedAnswer::json(500, {{"error", "rusak"}}).always());
  const std::string a = file("ani/anggaran.txt", "anggaran v1");
  make_engine();
  engine().start();
  hand_over("tok-ani");
  ASSERT_FALSE(engine().session()->user_id);
  engine().bind_folder(files_.path().string() + "/ani");
  ASSERT_TRUE(eventually_within([&] { return synced(a, "anggaran v1"); }));
  EXPECT_EQ(by_path(a)->user_id, std::nullopt);

  hand_over("tok-budi");
  write_file(a, "anggaran v2");
  ASSERT_TRUE(eventually_within([&] { return synced(a, "anggaran v2"); }));
  bool by_budi = false;
  for (const RecordedRequest& r : portal_.requests("PUT", "/sync/files/*/content"))
    by_budi = by_budi || from(r, "tok-budi");
  EXPECT_TRUE(by_budi);

  // Binds of a known user, with the profile unreadable at the next sign-in: not held either.
  portal_.clear_scripts();
  hand_over("tok-ani");
  const std::string b = file("ani/surat.txt", "surat v1");
  ASSERT_TRUE(eventually_within([&] { return synced(b, "surat v1"); }));
  ASSERT_EQ(by_path(b)->user_id, "u-ani");
  portal_.script("GET", "/me", ScriptedAnswer::json(500, {{"error", "rusak"}}).always());
  hand_over("tok-budi");
  write_file(b, "surat v2");
  ASSERT_TRUE(eventually_within([&] { return synced(b, "surat v2"); }));
}

}  // namespace
}  // namespace lantara::test::portal
