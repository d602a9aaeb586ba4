/*
 * Exercises how new files next to bound paths become tracked and uploaded, in two modes. The first
 * two tests start the engine and poll with a time limit, because watching, binding and uploading
 * then run in the background. The last two leave it stopped and feed handle_event and
 * discover_step by hand, so what is queued and when the batch runs is exact.
 */
#include <gtest/gtest.h>

#include "e2e_fixture.h"

namespace lantara::test::portal {
namespace {

namespace fs = std::filesystem;

class Discovery : public EngineTest {
 protected:
  void SetUp() override {
    make_engine();
    sign_in();
  }
  size_t synced_count() {
    size_t n = 0;
    for (const TrackedFile& f : engine().list_tracked()) n += f.state == kStateSynced;
    return n;
  }
  size_t file_binds() {
    size_t n = 0;
    for (const PathBindLocal& b : engine().list_binds()) n += b.kind == "file";
    return n;
  }
};

TEST_F(Discovery, TwoHundredFilesCopiedIntoABoundFolderAreAllUploaded) {
  const std::string folder = files_.path().string() + "/masuk";
  // This file exists before the bind, and its sync is awaited first, so the 200 later files arrive
  // in a folder already bound: 1 + 200 = 201.
  file("masuk/pertama.txt", "1");
  engine().start();
  engine().bind_folder(folder);
  ASSERT_TRUE(eventually_within([&] { return synced_count() == 1; }));
  for (int i = 0; i < 200; ++i)
    file("masuk/berkas-" + std::to_string(i) + ".txt", "isi " + std::to_string(i));
  ASSERT_TRUE(eventually_within([&] { return synced_count() == 201; }, std::chrono::seconds(40)))
      << synced_count() << " of 201";
  EXPECT_EQ(engine().list_tracked().size(), 201u);
  EXPECT_EQ(file_binds(), 201u);
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 201u);  // no file was created twice
  EXPECT_EQ(portal_.files().size(), 201u);
  for (const FakeFile& f : portal_.files()) EXPECT_EQ(f.status, "synced") << f.logical_name;
}

TEST_F(Discovery, NewFileBesideASingleBoundFileIsBoundToo) {
  const std::string single = file("satu/terikat.txt", "a");
  engine().start();
  // No folder is bound here; the neighbour must be found through the bound file's directory alone.
  engine().bind_files({single});
  ASSERT_TRUE(eventually_within([&] { return synced_count() == 1; }));
  const std::string beside = file("satu/tetangga.txt", "b");
  ASSERT_TRUE(
      eventually_within([&] { return by_path(beside) && by_path(beside)->state == kStateSynced; }));
  EXPECT_EQ(file_binds(), 2u);
}

TEST_F(Discovery, FileGoneBeforeTheBatchIsNotBound) {
  const std::string folder = files_.path().string() + "/d";
  fs::create_directories(folder);
  engine().bind_folder(folder);
  // The file must still exist when the event is handled and be gone when the batch runs; that gap
  // is what is tested.
  const std::string brief = file("d/sebentar.tmp2", "x");
  engine().handle_event(WatchEvent{WatchEvent::Kind::Create, {brief}});
  EXPECT_EQ(engine().discover_snapshot().size(), 1u);
  fs::remove(brief);
  // False means the batch bound nothing. The queue is emptied all the same, so a vanished path is
  // not retried.
  EXPECT_FALSE(engine().discover_step());
  EXPECT_TRUE(engine().discover_snapshot().empty());
  EXPECT_TRUE(engine().list_tracked().empty());
}

TEST_F(Discovery, BatchBindsWhatTheWatcherReported) {
  const std::string folder = files_.path().string() + "/d";
  fs::create_directories(folder);
  engine().bind_folder(folder);
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i)
    paths.push_back(file("d/f" + std::to_string(i) + ".txt", std::to_string(i)));
  // A directory event is mixed in after the five files, so the batch has to tell files from
  // folders.
  fs::create_directories(folder + "/subfolder");
  for (const std::string& p : paths)
    engine().handle_event(WatchEvent{WatchEvent::Kind::Create, {p}});
  engine().handle_event(WatchEvent{WatchEvent::Kind::Create, {folder + "/subfolder"}});
  EXPECT_TRUE(engine().discover_step());
  EXPECT_EQ(engine().list_tracked().size(), 5u);
  EXPECT_EQ(file_binds(), 5u);  // the subfolder is not bound as anything
}

}  // namespace
}  // namespace lantara::test::portal
