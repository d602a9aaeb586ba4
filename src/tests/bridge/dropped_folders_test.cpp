/*
 * Follows dropped folders from the window to the page. A test plays the shell by calling offered()
 * with local paths and dropped() to make them count, then asks for a folder by name and reads its
 * files by the ids in the listing. The tests cover what may be listed, how long ids stay valid,
 * who may ask, streaming of large files, and a folder that cannot be read whole. The last test
 * uses DroppedFolders directly and needs no engine.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "bridge_fixture.h"

namespace lantara::test {
namespace {

namespace fs = std::filesystem;
using Drops = BridgeTest;

nlohmann::json files_of(const BridgeResponse& r) { return nlohmann::json::parse(r.body)["files"]; }

// A drop of a loose file and a folder with a sub-folder, an outside file linked in and a link to
// a folder outside.
struct DroppedTree {
  TempDir dir;
  TempDir outside;
  // Written by the member initializer, so dir has to be declared above it; the constructor body
  // runs after both.
  fs::path loose = dir.write("Surat.txt", "surat");
  fs::path folder = dir / "Laporan";
  DroppedTree() {
    dir.write("Laporan/b.txt", "bb");
    dir.write("Laporan/2024/a.xlsx", "lembar");
    // An empty folder holds no file and so adds no row to the listing.
    fs::create_directories(dir / "Laporan/kosong");
    outside.write("rahasia/kunci.txt", "jangan");
    fs::create_symlink(outside / "rahasia/kunci.txt", dir / "Laporan/tautan.txt");
    fs::create_directory_symlink(outside / "rahasia", dir / "Laporan/luar");
  }
};

TEST_F(Drops, OnlyTheLatestDropsFoldersAreListedWithoutFollowingLinks) {
  DroppedTree tree;
  const std::string ask = R"({"name":"Laporan"})";
  EXPECT_EQ(call("POST", "/dropped-folder", ask).status, 404) << "nothing dropped yet";
  ctx.drops->offered({tree.loose, tree.folder});
  EXPECT_EQ(call("POST", "/dropped-folder", ask).status, 404) << "a drag that only passed over";
  ctx.drops->dropped();
  auto r = call("POST", "/dropped-folder", ask);
  ASSERT_EQ(r.status, 200) << r.body;
  // Paths start with the dropped folder's own name and are sorted, "2024/" before "b.txt". The
  // sizes are the byte counts of "lembar" (6) and "bb" (2); both links and the empty folder are
  // missing.
  EXPECT_EQ(r.body, R"({"files":[{"id":0,"rel":"Laporan/2024/a.xlsx","size":6},)"
                    R"({"id":1,"rel":"Laporan/b.txt","size":2}],"ok":true})");
  // A loose file, an empty name, a parent reference, a sub-folder that was not itself dropped, a
  // missing name and a body that is not JSON all get the same answer.
  for (const char* body : {R"({"name":"Surat.txt"})", R"({"name":""})", R"({"name":".."})",
                           R"({"name":"2024"})", R"({})", "bukan json"})
    EXPECT_EQ(call("POST", "/dropped-folder", body).status, 404) << body;
}

TEST_F(Drops, SameNamedFoldersOfOneDropAreHandedOutInTurn) {
  TempDir dir;
  dir.write("kantor/Laporan/kantor.txt", "1");
  dir.write("rumah/Laporan/rumah.txt", "2");
  ctx.drops->offered({dir / "kantor/Laporan", dir / "rumah/Laporan"});
  ctx.drops->dropped();
  // Each call uses up one turn, so the two expectations below depend on their order.
  auto rels = [&] {
    std::vector<std::string> out;
    for (const auto& f : files_of(call("POST", "/dropped-folder", R"({"name":"Laporan"})")))
      out.push_back(f["rel"]);
    return out;
  };
  EXPECT_EQ(rels(), std::vector<std::string>{"Laporan/kantor.txt"});
  EXPECT_EQ(rels(), std::vector<std::string>{"Laporan/rumah.txt"});
  // Numbering runs on across folders: kantor.txt got 0 and rumah.txt 1.
  EXPECT_EQ(call("GET", "/dropped-file?id=1").body, "2");
}

TEST_F(Drops, FilesAreReadByListedIdForTheOwnPageOnly) {
  DroppedTree tree;
  ctx.drops->offered({tree.folder});
  ctx.drops->dropped();
  // The listing must come first, as it is what gives the files their ids.
  ASSERT_EQ(files_of(call("POST", "/dropped-folder", R"({"name":"Laporan"})")).size(), 2u);
  auto r = call("GET", "/dropped-file?id=0");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "application/octet-stream");
  EXPECT_EQ(r.body, "lembar");
  EXPECT_EQ(call("GET", "/dropped-file?id=1").body, "bb");
  // Id 2 is one past the last listed file. "0x0" would reach file 0 if parsing stopped at the
  // first non-digit, so the whole value has to be a number.
  for (const char* path : {"/dropped-file?id=2", "/dropped-file?id=-1", "/dropped-file?id=0x0",
                           "/dropped-file?id=", "/dropped-file"})
    EXPECT_EQ(call("GET", path).status, 404) << path;
  // Frames, images and other origins carry no proof.
  EXPECT_EQ(call_bare("GET", "/dropped-file?id=0").status, 403);
  EXPECT_EQ(call_bare("POST", "/dropped-folder", R"({"name":"Laporan"})").status, 403);
  // call() adds the proof header, so this shows that a foreign origin is refused even with it.
  EXPECT_EQ(call("GET", "/dropped-file?id=0", {}, {{"origin", "null"}}).status, 403);
  EXPECT_EQ(call("POST", "/dropped-folder", R"({"name":"Laporan"})", {{"origin", "null"}}).status,
            403);
  // The next drop (a picture dragged inside the page holds no local path at all) ends the
  // listing of the earlier drop's folders; the files listed for it stay readable, as their
  // uploads may still wait for their turn.
  ctx.drops->offered({});
  ctx.drops->dropped();
  EXPECT_EQ(call("POST", "/dropped-folder", R"({"name":"Laporan"})").status, 404);
  EXPECT_EQ(call("GET", "/dropped-file?id=1").body, "bb");
  TempDir later;
  later.write("Arsip/c.txt", "ccc");
  ctx.drops->offered({later / "Arsip"});
  ctx.drops->dropped();
  auto listed = files_of(call("POST", "/dropped-folder", R"({"name":"Arsip"})"));
  ASSERT_EQ(listed.size(), 1u);
  // The first drop used 0 and 1. A reused id would make a waiting upload send another file's
  // bytes.
  EXPECT_EQ(listed[0]["id"], 2) << "ids are never reused";
  EXPECT_EQ(call("GET", "/dropped-file?id=2").body, "ccc");
  EXPECT_EQ(call("GET", "/dropped-file?id=0").body, "lembar");
}

TEST_F(Drops, AFileGoesOutThroughTheStreamInChunks) {
  TempDir dir;
  // 307207 bytes, too many for the single chunk ruled out below and not a round size, so a lost
  // tail would show.
  const std::string content(300 * 1024 + 7, 'x');
  dir.write("Besar/isi.bin", content);
  ctx.drops->offered({dir / "Besar"});
  ctx.drops->dropped();
  ASSERT_EQ(call("POST", "/dropped-folder", R"({"name":"Besar"})").status, 200);
  std::string received;
  int chunks = 0;
  std::optional<uint64_t> announced;
  AnswerStream stream;
  // The length is announced before the content; returning true lets the answer go on.
  stream.head = [&](const BridgeResponse&, std::optional<uint64_t> length) {
    announced = length;
    return true;
  };
  stream.chunk = [&](std::string_view c) {
    ++chunks;
    received.append(c);
    return true;
  };
  RouteExtras extras;
  extras.stream = &stream;
  // call() cannot pass extras, so the request is built by hand and has to bring the proof itself.
  HeaderMap proof{{std::string(kPageProofHeader), std::string(kPageProofValue)}};
  auto r = route_request(ctx, "GET", "/dropped-file?id=0", {}, proof, extras);
  EXPECT_TRUE(r.body.empty()) << "nothing buffered beside the stream";
  EXPECT_EQ(announced, content.size());
  EXPECT_EQ(received, content);
  EXPECT_GT(chunks, 1);
  EXPECT_TRUE(route_is_slow("GET", "/dropped-file?id=0"));
  EXPECT_TRUE(route_is_slow("POST", "/dropped-folder"));
}


// A sub-folder that cannot be read fails the folder: a listing of the rest would upload part of
// it and report the drop as done. Run in a child that gives up root, for whom nothing is unreadable.
TEST(DroppedFolderWalk, AFolderThatCannotBeReadWholeIsRefusedNotListedInPart) {
  TempDir dir;
  dir.write("Laporan/terbaca.txt", "ya");
  dir.write("Laporan/tertutup/rahasia.txt", "tidak");
  // The child may run as another user, who needs read and search rights on the way down. Only the
  // innermost folder is closed, so the failure comes from there and not from the path to it.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir / "Laporan", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir / "Laporan/tertutup", fs::perms::none);
  DroppedFolders drops;
  drops.offered({dir / "Laporan"});
  drops.dropped();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to go first, since after setuid the process may no longer change it. Without
    // root nothing is given up: a mode of none shuts out the owner as well.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    // _exit skips destructors and exit handlers, so the child neither removes the parent's
    // temporary folder nor reports test results of its own.
    auto listed = drops.expand("Laporan");
    if (listed) _exit(1);
    // An empty error text stands for a folder that was not dropped; an unreadable one has to carry
    // a message, which the route turns into 500 instead of 404.
    if (listed.error().empty()) _exit(2);
    _exit(dropped_folder_route(drops, R"({"name":"Laporan"})").status == 500 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Reopened before the result is checked, so that a failing expectation does not leave a closed
  // folder behind for the clean-up.
  fs::permissions(dir / "Laporan/tertutup", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: listed in part, 2: taken for a missing folder, 3: could not give up root, 4: not answered 500";
  // Once readable, the same folder is listed whole.
  DroppedFolders again;
  again.offered({dir / "Laporan"});
  again.dropped();
  auto whole = again.expand("Laporan");
  ASSERT_TRUE(whole);
  // Both terbaca.txt and tertutup/rahasia.txt, the file that was out of reach before.
  EXPECT_EQ(whole->size(), 2u);
}

}  // namespace
}  // namespace lantara::test
