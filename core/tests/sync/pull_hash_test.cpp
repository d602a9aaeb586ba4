// Manifest hashes as an odd portal may send them: in upper case (the same hash), malformed, or
// one id listed twice with an older hash. The same hash is never downloaded; a download whose
// bytes fail their hash is not repeated on every pass.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

namespace lantara::test::portal {
namespace {

namespace fs = std::filesystem;

std::string upper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

size_t count_lines(const std::string& log, const std::string& prefix) {
  size_t n = 0;
  for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) ++n;
  return n;
}

class PullHash : public EngineTest {
 protected:
  void SetUp() override {
    make_engine(clock_);
    sign_in();
  }
  // Every manifest read answers these records.
  void manifest(const nlohmann::json& items) {
    portal_.script("GET", "/sync/manifest", ScriptedAnswer::json(200, {{"items", items}}).always());
  }
  // Passes every 3 s of the engine's clock for this long, standard error captured.
  std::string passes_for(int64_t ms) {
    ::testing::internal::CaptureStderr();
    for (int64_t t = 0; t < ms; t += 3000) {
      engine().reconcile_pass();
      clock_->advance(3000);
    }
    return ::testing::internal::GetCapturedStderr();
  }
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
};

TEST_F(PullHash, UpperCaseHashOfTheSameContentIsNotDownloaded) {
  const std::string path = file("laporan.txt", "isi laporan");
  const TrackedFile f = bind_synced(path);
  ASSERT_EQ(f.state, kStateSynced);
  nlohmann::json rec = portal_.file(*f.server_file_id)->record();
  rec["content_sha256"] = upper(rec["content_sha256"].get<std::string>());
  manifest(nlohmann::json::array({rec}));
  passes_for(30000);
  EXPECT_EQ(portal_.count("GET", "/sync/files/*/content"), 0u);
  EXPECT_EQ(*engine().tracked_file(f.local_id), f);
}

TEST_F(PullHash, LinkingWithAnUpperCaseHashNeedsNoUpload) {
  const std::string path = file("rekap.txt", "isi rekap");
  const std::string id = portal_.add_file("rekap.txt", path, "isi rekap");
  nlohmann::json rec = portal_.file(id)->record();
  rec["content_sha256"] = upper(rec["content_sha256"].get<std::string>());
  manifest(nlohmann::json::array({rec}));
  engine().bind_files({path});
  ASSERT_TRUE(engine().link_manifest());
  drain();
  passes_for(9000);
  drain();
  const TrackedFile f = *by_path(path);
  EXPECT_EQ(f.state, kStateSynced);
  EXPECT_EQ(f.server_file_id, id);
  EXPECT_EQ(f.synced_hash, sha256_hex_of("isi rekap"));  // stored as local hashes are
  EXPECT_EQ(portal_.count("PUT", "**"), 0u);
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 0u);
  EXPECT_EQ(portal_.count("GET", "/sync/files/*/content"), 0u);
}

struct BadHashCase {
  const char* name;
  // The manifest's records for the synced file's server record (as the portal holds it).
  std::function<nlohmann::json(const nlohmann::json&)> items;
};

class BadHash : public PullHash, public ::testing::WithParamInterface<BadHashCase> {};

TEST_P(BadHash, IsDownloadedAFewTimesAMinuteAtMostAndTheFileStays) {
  const std::string path = file("anggaran.txt", "anggaran 2026");
  const TrackedFile f = bind_synced(path);
  ASSERT_EQ(f.state, kStateSynced);
  const std::string id = *f.server_file_id;
  manifest(GetParam().items(portal_.file(id)->record()));

  const std::string log = passes_for(60000);
  const size_t downloads = portal_.count("GET", "/sync/files/*/content");
  EXPECT_GE(downloads, 2u);  // tried again after a while
  EXPECT_LE(downloads, 3u);  // not on every one of 20 passes
  EXPECT_EQ(count_lines(log, "[sync] pull gagal " + id + ": "), 1u) << log;
  EXPECT_EQ(read_file(path), "anggaran 2026");
  EXPECT_FALSE(fs::exists(path + ".lantara-pull"));
  EXPECT_EQ(*engine().tracked_file(f.local_id), f);

  // A real change on the server shows another hash and revision: pulled at once.
  portal_.clear_scripts();
  portal_.set_content(id, "anggaran 2026, revisi server");
  engine().reconcile_pass();
  EXPECT_EQ(read_file(path), "anggaran 2026, revisi server");
}

INSTANTIATE_TEST_SUITE_P(
    OddManifests, BadHash,
    ::testing::Values(
        BadHashCase{"Malformed",
                    [](nlohmann::json rec) {
                      rec["content_sha256"] = "bukan-hash";
                      return nlohmann::json::array({rec});
                    }},
        BadHashCase{"OfOtherContent",
                    [](nlohmann::json rec) {
                      rec["content_sha256"] = sha256_hex_of("isi yang lain");
                      return nlohmann::json::array({rec});
                    }},
        BadHashCase{"ListedTwiceWithAnOlderHash",
                    [](nlohmann::json rec) {
                      nlohmann::json older = rec;
                      older["content_sha256"] = sha256_hex_of("anggaran 2025");
                      older["rev"] = rec["rev"].get<int64_t>() - 1;
                      return nlohmann::json::array({rec, older});
                    }}),
    [](const ::testing::TestParamInfo<BadHashCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace lantara::test::portal
