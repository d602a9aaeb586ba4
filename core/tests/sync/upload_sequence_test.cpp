/*
 * Calls the engine's upload directly and checks which requests reach the portal, in what order and
 * with what content. The fixture signs in but does not start the engine; a test writes a file,
 * stores an entry for it and passes a copy of that entry to upload. The portal's journal is then
 * reduced to short words such as "create" and "content" for comparison. Upload may also change the
 * stored entry, so some tests read it back instead of trusting their copy.
 */
#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "util/uuid.h"

namespace lantara::test::portal {
namespace {

// What a request of the sync routes does, by method and path.
std::string kind_of(const RecordedRequest& r) {
  // The size check keeps size() - 8 from wrapping below zero on a short path; "/content" is 8
  // characters long.
  const bool content = r.path.size() > 8 && r.path.compare(r.path.size() - 8, 8, "/content") == 0;
  if (r.method == "POST" && r.path.ends_with("/sync/files")) return "create";
  if (r.method == "PATCH") return "rename";
  if (r.method == "PUT" && content) return "content";
  if (r.method == "GET" && !content && r.path.find("/sync/files/") != std::string::npos)
    return "get";
  // An unexpected request keeps its method and path, so a failed comparison shows what was sent.
  return r.method + " " + r.path;
}

class UploadSequence : public EngineTest {
 protected:
  void SetUp() override {
    make_engine();
    sign_in();
  }

  std::vector<std::string> sequence() {
    std::vector<std::string> out;
    for (const RecordedRequest& r : portal_.journal()) out.push_back(kind_of(r));
    return out;
  }

  TrackedFile entry(const std::string& path, std::optional<std::string> server_id,
                    std::optional<std::string> synced, std::string content_hash) {
    TrackedFile f;
    f.local_id = new_local_id();
    f.server_file_id = std::move(server_id);
    f.path = path;
    f.original_name = std::filesystem::path(path).filename().string();
    f.content_hash = std::move(content_hash);
    f.synced_hash = std::move(synced);
    f.state = kStateUploading;
    f.updated_at = "2026-01-01T00:00:00+00:00";
    // The entry must be in the engine before upload runs: mark_renamed finds it by local id, and a
    // new server id is saved to it.
    engine().upsert_tracked(f);
    return f;
  }
};

TEST_F(UploadSequence, RequestsBySituation) {
  const std::string h = sha256_hex_of("isi");
  struct Case {
    const char* name;
    bool has_id;
    bool renamed;
    std::optional<std::string> synced;
    std::string content_hash;
    std::vector<std::string> want;
  };
  // Without a server id the content always follows the create, even with equal hashes, because the
  // new server file is still empty. With an id, content goes only if the hashes differ, and a null
  // synced hash differs from any hash. A rename comes before content. If neither is due, a GET
  // fetches the server's record.
  const Case cases[] = {
      {"new file, hashes equal", false, false, h, h, {"create", "content"}},
      {"new file, renamed", false, true, std::nullopt, h, {"create", "rename", "content"}},
      {"synced, untouched", true, false, h, h, {"get"}},
      {"synced, renamed", true, true, h, h, {"rename"}},
      {"content differs", true, false, "0000", h, {"content"}},
      {"renamed and content differs", true, true, "0000", h, {"rename", "content"}},
      {"no synced hash", true, false, std::nullopt, h, {"content"}},
      {"both hashes empty", true, false, "", "", {"get"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = file("case" + std::to_string(++n) + ".txt", "isi");
    std::optional<std::string> id;
    if (c.has_id) id = portal_.add_file("x", path, "lama");
    const TrackedFile f = entry(path, id, c.synced, c.content_hash);
    if (c.renamed) engine().mark_renamed(f.local_id);
    // The journal grows across the loop, so without this a case would also see the requests of
    // earlier ones.
    portal_.clear_journal();
    std::string accepted;
    ApiResult<ServerFile> got = engine().upload(cfg_, "tok-1", f, &accepted);
    ASSERT_TRUE(got) << c.name << ": " << got.error().text();
    EXPECT_EQ(sequence(), c.want) << c.name;
    if (c.renamed) {
      const auto patch = portal_.requests("PATCH", "/sync/files/*").at(0);
      EXPECT_EQ(patch.json(),
                (nlohmann::json{{"client_path", path}, {"logical_name", f.original_name}}))
          << c.name;
    }
    // accepted is filled even when only a GET or a rename was sent, and it stays empty when the
    // entry had no hash.
    EXPECT_EQ(accepted, c.content_hash) << c.name;
  }
}

TEST_F(UploadSequence, ContentCarriesItsHashAndTheLocalPathAndName) {
  const std::string path = file("laporan.xlsx", "data laporan");
  const TrackedFile f = entry(path, std::nullopt, std::nullopt, sha256_hex_of("data laporan"));
  ASSERT_TRUE(engine().upload(cfg_, "tok-1", f));
  const auto create = portal_.requests("POST", "/sync/files").at(0);
  // The body is compared as text, so the order of the fields counts as well.
  EXPECT_EQ(create.body, R"({"client_path":")" + path + R"(","logical_name":"laporan.xlsx"})");
  EXPECT_EQ(create.header("Authorization"), "Bearer tok-1");
  const auto put = portal_.requests("PUT", "/sync/files/*/content").at(0);
  EXPECT_EQ(put.header("X-Content-SHA256"), sha256_hex_of("data laporan"));
  EXPECT_EQ(put.body, "data laporan");
}

TEST_F(UploadSequence, EmptyHashIsComputedFirstAndTheCopyIsLeftAlone) {
  const std::string path = file("a.txt", "abc");
  const std::string id = portal_.add_file("a.txt", path);
  const TrackedFile f = entry(path, id, std::nullopt, "");
  std::string accepted;
  ApiResult<ServerFile> got = engine().upload(cfg_, "tok-1", f, &accepted);
  ASSERT_TRUE(got);
  EXPECT_EQ(portal_.requests("PUT", "/sync/files/*/content").at(0).header("X-Content-SHA256"),
            sha256_hex_of("abc"));
  EXPECT_EQ(accepted, sha256_hex_of("abc"));
  // upload reports the computed hash through accepted and leaves the stored entry as it was;
  // filling in an empty hash is the work of apply_upload_outcome.
  EXPECT_EQ(engine().tracked_file(f.local_id)->content_hash, "");
}

TEST_F(UploadSequence, ServerIdIsKeptWhenTheContentFailsAfterCreate) {
  const std::string path = file("a.txt", "abc");
  const TrackedFile f = entry(path, std::nullopt, std::nullopt, sha256_hex_of("abc"));
  portal_.script("PUT", "/sync/files/*/content", ScriptedAnswer::json(500, {{"error", "rusak"}}));
  ApiResult<ServerFile> first = engine().upload(cfg_, "tok-1", f);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), ApiError::http(500, "rusak"));
  // The id is stored as soon as the create succeeds, before the content is sent, so the 500 cannot
  // lose it.
  const std::optional<TrackedFile> now = engine().tracked_file(f.local_id);
  ASSERT_TRUE(now->server_file_id);
  EXPECT_EQ(*now->server_file_id, portal_.files().at(0).id);

  // The next try reuses that server file: one server file in all.
  portal_.clear_journal();
  // Pass the stored entry here, not f: f still has no server id and would create a second server
  // file.
  ASSERT_TRUE(engine().upload(cfg_, "tok-1", *now));
  EXPECT_EQ(sequence(), (std::vector<std::string>{"content"}));
  EXPECT_EQ(portal_.files().size(), 1u);
}

// The hashes differ, so content is due too, but a refused rename ends the upload before the PUT.
TEST_F(UploadSequence, FailedRenameSendsNoContent) {
  const std::string path = file("a.txt", "abc");
  const std::string id = portal_.add_file("a.txt", path);
  const TrackedFile f = entry(path, id, "0000", sha256_hex_of("abc"));
  engine().mark_renamed(f.local_id);
  portal_.script("PATCH", "/sync/files/*", ScriptedAnswer::json(403, {{"error", "dilarang"}}));
  ApiResult<ServerFile> got = engine().upload(cfg_, "tok-1", f);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().status, 403);
  EXPECT_EQ(sequence(), (std::vector<std::string>{"rename"}));
}

}  // namespace
}  // namespace lantara::test::portal
