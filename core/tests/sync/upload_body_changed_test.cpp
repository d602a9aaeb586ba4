// A file that shrinks or grows while the engine streams its content: the request is cut off at
// once as a local change (not a network failure), the file is hashed and queued again, and the
// server ends with exactly the final content under its hash, in one server file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e_fixture.h"
#include "sync/upload_rules.h"

namespace lantara::test::portal {
namespace {

using namespace std::chrono_literals;

// Far more than the socket buffers between the engine and the portal can hold, so the engine is
// still reading the file when it changes.
constexpr size_t kSize = 16u << 20;
// The portal stops reading after this much of the body; the engine has read past it.
constexpr size_t kHeldAfter = 256u << 10;
constexpr size_t kShrunkTo = 100u << 10;  // less than the portal has already received
const std::string kTail = "baris tambahan di akhir file\n";

struct SizeChange {
  const char* name;
  bool shrink;
};
const SizeChange kChanges[] = {{"shrinks", true}, {"grows", false}};
void PrintTo(const SizeChange& c, std::ostream* os) { *os << c.name; }

// Bytes that differ along the file, so a prefix or a longer file has another hash.
std::string patterned(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) % 251);
  return s;
}

class BodyChangedUpload : public EngineTest, public ::testing::WithParamInterface<SizeChange> {};

TEST_P(BodyChangedUpload, IsCutOffRequeuedAndUploadedWithTheRightHash) {
  const SizeChange& c = GetParam();
  const std::string original = patterned(kSize);
  const std::string path = file("rekap.bin", original);
  const std::string final_content = c.shrink ? original.substr(0, kShrunkTo) : original + kTail;
  const std::string want = sha256_hex_of(final_content);

  auto hold = portal_.hold_content_body(kHeldAfter);
  make_engine();
  sign_in();
  engine().start();
  const std::vector<TrackedFile> bound = engine().bind_files({path});
  ASSERT_EQ(bound.size(), 1u);
  const std::string id = bound[0].local_id;
  ASSERT_TRUE(hold->wait_arrived(1, 10s));

  const auto changed_at = std::chrono::steady_clock::now();
  if (c.shrink) {
    std::filesystem::resize_file(path, kShrunkTo);
  } else {
    std::ofstream(path, std::ios::binary | std::ios::app) << kTail;
  }
  hold->open();

  // The request ends soon after the change, well before the 5 s time-out: the portal sees the
  // body end short of its length.
  ASSERT_TRUE(eventually_within([&] { return portal_.cut_content_bodies() == 1; }, 5s));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - changed_at);
  RecordProperty("cut_off_ms", std::to_string(took.count()));
  EXPECT_LT(took, 1s) << took.count() << " ms";
  // A local change, not a network failure: no back-off, no error shown, due again at once.
  std::optional<TrackedFile> after;
  ASSERT_TRUE(eventually_within([&] {
    after = engine().tracked_file(id);
    return after && after->state != kStateUploading;
  }, 5s));
  EXPECT_EQ(after->state, kStateWaiting);
  EXPECT_EQ(after->attempts, 0u);
  EXPECT_FALSE(after->last_error) << *after->last_error;
  EXPECT_LE(after->next_retry_at, engine().clock().now_ms() + kChecksumRetryMs);

  // Hashed again, queued again, uploaded again: the server holds the final content only.
  ASSERT_TRUE(eventually_within([&] {
    auto e = engine().tracked_file(id);
    return e && e->state == kStateSynced && e->synced_hash == want;
  }));
  const TrackedFile e = *engine().tracked_file(id);
  EXPECT_EQ(e.content_hash, want);
  const std::vector<FakeFile> on_server = portal_.files();
  ASSERT_EQ(on_server.size(), 1u);
  EXPECT_EQ(on_server[0].content_sha256, want);
  EXPECT_EQ(on_server[0].content.size(), final_content.size());
  EXPECT_TRUE(on_server[0].content == final_content);
  EXPECT_EQ(e.server_file_id, on_server[0].id);
  EXPECT_EQ(e.server_rev, on_server[0].rev);
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 1u);
  // The cut-off body is the only one that did not arrive whole; every whole one is the final file.
  const std::vector<RecordedRequest> puts = portal_.requests("PUT", "/sync/files/*/content");
  ASSERT_GE(puts.size(), 1u);
  for (const RecordedRequest& r : puts) EXPECT_EQ(r.header("X-Content-SHA256"), want);
  EXPECT_EQ(portal_.cut_content_bodies(), 1u);
  EXPECT_EQ(listener_->offline_reports.load(), 0);
  EXPECT_TRUE(engine().online());
}

INSTANTIATE_TEST_SUITE_P(SizeChanges, BodyChangedUpload, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<SizeChange>& i) { return i.param.name; });

}  // namespace
}  // namespace lantara::test::portal
