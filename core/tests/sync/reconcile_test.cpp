/*
 * Covers how a pass joins local entries with server files and with new files on disk. Linking
 * reads the manifest, matches entries without a server id by path key, and compares content to
 * settle whether an upload is still due. A full pass also binds new files in bound folders and
 * queues the tracked entries for checking. The tests drain the queue afterwards and count
 * requests, which tells a link from a second create.
 */
#include <gtest/gtest.h>

#include "e2e_fixture.h"
#include "support/tracked_entry.h"
#include "identity/file_identity.h"
#include "util/uuid.h"

namespace lantara::test::portal {
namespace {

class Reconcile : public EngineTest {
 protected:
  void SetUp() override {
    make_engine();
    sign_in();
  }
  // An entry that the engine knows but the server does not yet.
  TrackedFile unlinked(const std::string& rel, const std::string& content) {
    // The entry goes straight into the engine without a bind request, so the server file it ends
    // up with comes from linking.
    const std::string path = file(rel, content);
    TrackedFile f = tracked_entry_from_disk(path, kStateWaiting, "2026-01-01T00:00:00+00:00");
    engine().upsert_tracked(f);
    return f;
  }
};

TEST_F(Reconcile, LinkingWithTheSameContentNeedsNoUpload) {
  const TrackedFile f = unlinked("a.txt", "sama");
  const std::string id = portal_.add_file("a.txt", f.path, "sama");
  engine().link_manifest();
  const TrackedFile g = *engine().tracked_file(f.local_id);
  EXPECT_EQ(g.server_file_id, id);
  // Equal content means the server already holds these bytes, so linking fills in synced_hash and
  // finishes the entry without a transfer.
  EXPECT_EQ(g.synced_hash, sha256_hex_of("sama"));
  EXPECT_EQ(g.server_rev, portal_.file(id)->rev);
  EXPECT_EQ(g.state, kStateSynced);
  EXPECT_EQ(g.updated_at, f.updated_at);
  // Linking wakes the dispatcher even when the entry is already synced; the drain below shows that
  // the wake-up sends nothing.
  EXPECT_TRUE(engine().dispatcher_notify().has_pending());
  portal_.clear_journal();
  drain();
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 0u);
  EXPECT_EQ(portal_.count("PUT", "/sync/files/*/content"), 0u);
}

TEST_F(Reconcile, LinkingWithOtherContentUpdatesThatServerFile) {
  const TrackedFile f = unlinked("a.txt", "lokal menang");
  const std::string id = portal_.add_file("a.txt", f.path, "lama di server");
  engine().link_manifest();
  // The entry is linked now, but the hashes differ, so it keeps waiting. Its server id then
  // directs the upload to the existing file instead of a create.
  EXPECT_EQ(engine().tracked_file(f.local_id)->state, kStateWaiting);
  drain();
  EXPECT_EQ(portal_.count("POST", "/sync/files"), 0u);
  EXPECT_EQ(portal_.file(id)->content, "lokal menang");  // no conflict copy: the local content wins
  EXPECT_EQ(engine().tracked_file(f.local_id)->state, kStateSynced);
}

TEST_F(Reconcile, LinkingTakesTheFirstServerFileOfAPathAndSkipsLinkedEntries) {
  const TrackedFile f = unlinked("a.txt", "x");
  const std::string first = portal_.add_file("a.txt", f.path, "1");
  portal_.add_file("a.txt", f.path, "2");
  portal_.add_file("b.txt", f.path + "/", "3");  // same path key
  bool changed = false;
  // With no server files there is nothing to match, so the flag must keep the value it came in
  // with.
  engine().link_server_files({}, changed);
  EXPECT_FALSE(changed);
  engine().link_manifest();
  EXPECT_EQ(engine().tracked_file(f.local_id)->server_file_id, first);
  // An entry with a server id keeps it.
  portal_.remove_file(first);
  // The manifest still offers two files with this path key. Relinking to one of them would send
  // later edits to a different server file.
  engine().link_manifest();
  EXPECT_EQ(engine().tracked_file(f.local_id)->server_file_id, first);
}

TEST_F(Reconcile, EmptyManifestChangesAndSavesNothing) {
  unlinked("a.txt", "x");
  // The count is taken after the upsert, so it measures what linking does by itself.
  const int before = listener_->tracked_calls.load();
  engine().link_manifest();
  EXPECT_EQ(listener_->tracked_calls.load(), before);
}

TEST_F(Reconcile, PassBindsUntrackedFilesOfBoundFoldersAndRequeuesTheRest) {
  file("folder/a.txt", "a");
  engine().bind_folder(files_.path().string() + "/folder");
  // Draining here settles a.txt, so the file written next is the one untracked file the pass
  // finds.
  drain();
  const std::string later = file("folder/sub/baru.txt", "baru");
  engine().reconcile_pass();
  const auto f = by_path(later);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->state, kStateWaiting);
  // The entries that were already synced must be due as well, not just the new one.
  for (const TrackedFile& t : engine().list_tracked())
    EXPECT_TRUE(engine().due_time(t.local_id)) << t.path;
  drain();
  EXPECT_EQ(by_path(later)->state, kStateSynced);
  // A second pass binds nothing again.
  portal_.clear_journal();
  engine().reconcile_pass();
  EXPECT_EQ(portal_.count("POST", "/sync/binds"), 0u);
}

TEST_F(Reconcile, PassWithoutSessionReadsNoManifest) {
  engine().set_session(std::nullopt);
  engine().reconcile_pass();
  EXPECT_EQ(portal_.count("GET", "/sync/manifest"), 0u);
  // The same call with a session reads the manifest once, which shows that the missing session was
  // what held it back.
  sign_in();
  engine().reconcile_pass();
  EXPECT_EQ(portal_.count("GET", "/sync/manifest"), 1u);
}

}  // namespace
}  // namespace lantara::test::portal
