/*
 * Checks the four routes that open a file or folder dialog, using a fake picker whose result is
 * set beforehand. A pick runs from the route to the picker and on to the engine, which records
 * what was chosen, and comes back as JSON. One dialog may be open at a time; a second request is
 * turned away without waiting.
 */
#include <thread>

#include "bridge/pick_routes.h"
#include "bridge_fixture.h"

namespace lantara::test {
namespace {

using Picks = BridgeTest;

const char* kCancelled = R"({"cancelled":true,"error":"dibatalkan","ok":false})";

// The picker has no files or folder set, which counts as a cancel. That is a normal outcome with
// status 200, not an error.
TEST_F(Picks, CancelledDialogs) {
  for (const char* path : {"/pick-file", "/api/pick-file", "/pick-folder", "/api/pick-folder"}) {
    auto r = call("POST", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, kCancelled) << path;
  }
  EXPECT_EQ(picker->calls.load(), 4);
  EXPECT_TRUE(ctx.state.engine->list_tracked().empty());
}

TEST_F(Picks, FilesInDialogOrderOnBothPaths) {
  TempDir dir;
  // Written out of name order, so a sorted answer would fail the comparison below.
  picker->files = {dir.write("c.txt", "3").string(), dir.write("a.txt", "1").string(),
                   dir.write("b.txt", "2").string()};
  for (const char* path : {"/pick-file", "/api/pick-file"}) {
    auto r = call("POST", path, "ignored body");
    EXPECT_EQ(r.status, 200);
    auto body = nlohmann::json::parse(r.body);
    EXPECT_EQ(body, (nlohmann::json{{"ok", true}, {"paths", picker->files}})) << path;
    EXPECT_EQ(r.body.rfind(R"({"ok":true,"paths":[)", 0), 0u) << "keys in byte order";
  }
  auto tracked = ctx.state.engine->list_tracked();
  // The same three files were picked twice, so binding a path again adds no second entry.
  EXPECT_EQ(tracked.size(), 3u) << "the engine bound every picked file";
}

TEST_F(Picks, FolderOnBothPaths) {
  TempDir dir;
  dir.write("in/x.txt", "x");
  picker->folder = (dir / "in").string();
  for (const char* path : {"/pick-folder", "/api/pick-folder"}) {
    auto r = call("POST", path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, nlohmann::json({{"ok", true}, {"path", *picker->folder}}).dump()) << path;
  }
  auto binds = ctx.state.engine->list_binds();
  ASSERT_FALSE(binds.empty());
  EXPECT_EQ(binds.front().kind, "folder");
}

TEST_F(Picks, UnreachablePortalStillAnswersThePick) {
  std::string dead;
  {
    FakePortal gone;
    dead = gone.base_url();
  }
  set_base(dead);
  store_session("tok");
  TempDir dir;
  picker->folder = dir.path().string();
  auto r = call("POST", "/pick-folder");
  EXPECT_EQ(nlohmann::json::parse(r.body)["ok"], true);
}

// The lone byte FF is not valid UTF-8 and becomes the replacement character (EF BF BD); valid text
// and backslashes stay as they are.
TEST(PathsToText, BytesBecomeText) {
  EXPECT_EQ(paths_to_text({"/tmp/\xF0\x9F\x98\x80.txt", "/tmp/bad\xFF.txt", "C:\\x\\y"}),
            (std::vector<std::string>{"/tmp/\xF0\x9F\x98\x80.txt", "/tmp/bad\xEF\xBF\xBD.txt",
                                      "C:\\x\\y"}));
}

TEST_F(Picks, AnswerEscapesPathsAsJson) {
  picker->files = {"/tmp/a \"quoted\"\\name", "/tmp/bad\xFF"};
  auto r = call("POST", "/pick-file");
  EXPECT_EQ(r.body, R"({"ok":true,"paths":["/tmp/a \"quoted\"\\name","/tmp/bad)"
                    "\xEF\xBF\xBD"
                    R"("]})");
}

// A waiting pick used to hold a worker thread each; enough of them stalled every forwarded request.
TEST_F(Picks, PickWhileADialogIsOpenAnswersBusyAtOnce) {
  picker->hold();
  std::thread first([&] { EXPECT_EQ(call("POST", "/pick-file").status, 200); });
  // Waits up to five seconds (500 times 10 ms) for the first dialog to open; without this the
  // calls below could come before it.
  for (int i = 0; i < 500 && picker->calls.load() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(picker->calls.load(), 1);
  for (const char* path : {"/api/pick-folder", "/pick-file", "/pick-folder", "/api/pick-file"}) {
    auto r = call("POST", path);  // answers at once, on this thread, while the dialog stays open
    EXPECT_EQ(r.status, 409) << path;
    EXPECT_EQ(r.body, R"({"busy":true,"error":"pemilih lain masih terbuka","ok":false})");
  }
  EXPECT_EQ(picker->calls.load(), 1) << "no second dialog";
  // Must come before the join, because the first call returns only after its dialog is answered.
  picker->release();
  first.join();
  EXPECT_EQ(picker->max_open.load(), 1);
  // Once the first is answered, the next pick opens its dialog.
  TempDir folder;
  picker->folder = folder.path().string();
  EXPECT_EQ(call("POST", "/pick-folder").status, 200);
  EXPECT_EQ(picker->calls.load(), 2);
}

}  // namespace
}  // namespace lantara::test
