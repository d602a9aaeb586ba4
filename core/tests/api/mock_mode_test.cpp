// The mock mode answers from the in-memory store and sends nothing.
#include "api_test_support.h"

namespace lantara::test {
namespace {

// The portal stays up and mock() keeps its address, so a request sent by mistake would land in the
// journal and be noticed.
class MockMode : public ApiFixture {
 protected:
  AppConfig mock() const {
    AppConfig c = cfg();
    c.mock_mode = true;
    return c;
  }
  // Runs after each test here, so a test that contacts the portal on purpose has to clear the
  // journal before it ends.
  void TearDown() override { EXPECT_EQ(portal.journal().size(), 0u) << "mock mode sent a request"; }
};

TEST_F(MockMode, FileLifecycleAndRevisions) {
  TempDir dir;
  auto path = dir.write("a.txt", "hello");
  auto empty = api.manifest(mock(), "x");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto c = api.create_file(mock(), "x", "a.txt", path.string());
  ASSERT_TRUE(c);
  // A new record has no content yet: revision 0, size 0, no hash, and "pending" until the first
  // upload. The id is a hyphenated UUID, 32 digits and 4 hyphens.
  EXPECT_EQ(c->status, "pending");
  EXPECT_EQ(c->rev, 0);
  EXPECT_EQ(c->size, 0u);
  EXPECT_FALSE(c->content_sha256);
  EXPECT_EQ(c->id.size(), 36u);
  auto m = api.manifest(mock(), "x");
  ASSERT_EQ(m->size(), 1u);
  EXPECT_EQ((*m)[0].status, "pending");

  struct Step {
    std::string content, hash;
    int64_t rev;
    uint64_t size;
  } steps[] = {{"hello", "h1", 1, 5}, {"hello", "h1", 1, 5}, {"hello world", "h2", 2, 11}};
  for (const auto& s : steps) {
    write_file(path, s.content);
    auto up = api.upload_content(mock(), "x", c->id, path, s.hash);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, "synced");
    EXPECT_EQ(up->rev, s.rev);
    EXPECT_EQ(up->size, s.size);
    EXPECT_EQ(up->content_sha256, s.hash);
  }
  auto d = api.download_content(mock(), "x", c->id);
  ASSERT_TRUE(d);
  // The store keeps records but no bytes, so a download succeeds with an empty body even after
  // uploads.
  EXPECT_EQ(*d, "");
}

TEST_F(MockMode, UnknownIdsAre404AndUpdateKeepsOtherFields) {
  TempDir dir;
  auto path = dir.write("a.txt", "x");
  // The uploaded file exists, so this 404 comes from the unknown id and not from a failed read.
  for (auto r : {api.get_file(mock(), "x", "nope"),
                 api.update_file(mock(), "x", "nope", std::string("n"), std::nullopt),
                 api.upload_content(mock(), "x", "nope", path, "h")}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ApiError::http(404, "file tidak ditemukan"));
  }
  auto c = api.create_file(mock(), "x", "a.txt", "/p/a.txt");
  auto u = api.update_file(mock(), "x", c->id, std::string("b.txt"), std::nullopt);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->logical_name, "b.txt");
  EXPECT_EQ(u->client_path, "/p/a.txt");
  // The same name and path again make a second record; the store does not look for duplicates.
  auto again = api.create_file(mock(), "x", "a.txt", "/p/a.txt");
  EXPECT_NE(again->id, c->id);
  EXPECT_EQ(api.manifest(mock(), "x")->size(), 2u);
}

TEST_F(MockMode, UploadReadsFileFirst) {
  TempDir dir;
  auto c = api.create_file(mock(), "x", "a.txt", "/p/a.txt");
  // The id is known here, so only the missing file can fail the call. It must do so before the
  // record changes, or the file would count as synced.
  auto r = api.upload_content(mock(), "x", c->id, dir / "missing", "h");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Baca file: ", 0), 0u);
  EXPECT_EQ(api.get_file(mock(), "x", c->id)->status, "pending");
}

TEST_F(MockMode, TokensUserAndBinds) {
  auto a = api.refresh_tokens(mock(), "ignored");
  auto b = api.refresh_tokens(mock(), "ignored");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->access_token.rfind("mock-access-", 0), 0u);
  EXPECT_EQ(a->refresh_token->rfind("mock-refresh-", 0), 0u);
  EXPECT_EQ(a->access_token.size(), std::string("mock-access-").size() + 36);
  EXPECT_NE(a->access_token, b->access_token);
  EXPECT_NE(a->refresh_token, b->refresh_token);
  EXPECT_EQ(a->expires_in, 3600u);
  EXPECT_EQ(b->expires_in, 3600u);

  auto u = api.me(mock(), "x");
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, (UserInfo{"mock-user-1", "opd", "opd", "opd-demo", "OPD Demo"}));

  auto b1 = api.register_bind(mock(), "x", "folder", "/d", std::nullopt);
  auto b2 = api.register_bind(mock(), "x", "folder", "/d", std::nullopt);
  ASSERT_TRUE(b1 && b2);
  EXPECT_NE(*b1, *b2);
}

TEST_F(MockMode, SwitchIsTakenPerCall) {
  auto c = api.create_file(mock(), "x", "a.txt", "/p/a.txt");
  ASSERT_TRUE(c);
  // One client serves both modes: the config given to each call decides, so the mock record does
  // not show here.
  auto real = api.manifest(cfg(), "x");  // goes to the portal
  ASSERT_TRUE(real);
  EXPECT_TRUE(real->empty());
  EXPECT_EQ(portal.journal().size(), 1u);
  // Removes the wanted request, which TearDown would otherwise report.
  portal.clear_journal();
  EXPECT_EQ(api.manifest(mock(), "x")->size(), 1u);  // the store kept its contents
}

}  // namespace
}  // namespace lantara::test
