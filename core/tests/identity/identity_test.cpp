/*
 * Checks file-name rules, hashing and file identity against real files in temporary directories.
 * An identity is a volume serial and a file index read through a path; the search takes that pair
 * with the file's old path and looks for where the file is now. Hashing, scanning and searching
 * report failure as an error text, while the plain lookups just come back empty. The identity must
 * be read before a file is renamed or removed, since afterwards the old path no longer leads to
 * it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "identity/file_identity.h"
#include "identity/file_names.h"
#include "identity/sha256.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using lantara::test::TempDir;

namespace lantara {
namespace {

// Folders named in rel need not exist beforehand; "sub/data.csv" works in an empty directory.
std::string put(const TempDir& dir, const std::string& rel, const std::string& content) {
  return dir.write(rel, content).string();
}

TEST(IgnoredNames, Table) {
  // Capitals make no difference to THUMBS.DB or DATA.TMP. An ending needs its dot, so "tmp" is
  // kept while ".part" is ignored, and a full name must match entirely: "thumbs.db.bak" and
  // "49130" are kept. A lone "~" or "#" is an ordinary name, and a leading "#" counts only with a
  // closing one, as "#judul" shows.
  struct Case {
    const char* name;
    bool ignored;
  } cases[] = {
      {"~$laporan.docx", true},   {"THUMBS.DB", true},        {"Desktop.ini", true},
      {"DATA.TMP", true},         {".part", true},            {".~lock.x.odt#", true},
      {"~WRL0001.tmp", true},     {"unduh.crdownload", true}, {"thumbs.db.bak", false},
      {"tmp", false},             {"x", false},               {"", false},
      {"~", false},               {"laporan.docx", false},    {".laporan.swp", true},
      {"catatan.txt~", true},     {".#catatan.txt", true},    {"#catatan.txt#", true},
      {".goutputstream-ABC12", true}, {"4913", true},         {"49130", false},
      {".nfs000000001", true},    {"laporan.xlsx.lantara-pull", true}, {"#", false},
      {"#judul", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ignored_name(c.name), c.ignored) << c.name;
}

TEST(InUse, TextsAreRecognised) {
  EXPECT_TRUE(is_in_use_error(kInUseText));
  // The error number is enough, whatever text stands before it. The wording is matched with case,
  // so the capitals below are not recognised.
  EXPECT_TRUE(is_in_use_error("x (os error 33)"));
  EXPECT_TRUE(is_in_use_error("File sedang dipakai"));
  EXPECT_FALSE(is_in_use_error("Permission denied (os error 13)"));
  EXPECT_FALSE(is_in_use_error("FILE SEDANG DIPAKAI"));
  // Linux has no sharing violation: an errno keeps its own text.
  EXPECT_EQ(in_use_message(ENOENT), "No such file or directory (os error 2)");
}

TEST(Paths, NameAndParent) {
  EXPECT_EQ(file_name_of("/a/b/laporan.xlsx"), "laporan.xlsx");
  EXPECT_EQ(file_name_of("/a/b/"), "b");
  // A path without a usable last part, such as "/" or one ending in "..", gives the fixed name
  // "file" instead of an empty string.
  EXPECT_EQ(file_name_of("/"), "file");
  EXPECT_EQ(file_name_of("/a/.."), "file");
  EXPECT_EQ(file_name_of("/a/back\\slash"), "back\\slash");
  // FF is not valid UTF-8 and turns into U+FFFD, so a returned name can differ from the bytes on
  // disk and must not be used to open the file.
  EXPECT_EQ(file_name_of(std::string("/a/x\xff")), "x\xEF\xBF\xBD");
  EXPECT_EQ(parent_dir("/a/b/c.txt"), std::optional<std::string>("/a/b"));
  EXPECT_EQ(parent_dir("/a/b/"), std::optional<std::string>("/a"));
  EXPECT_EQ(parent_dir("/a"), std::optional<std::string>("/"));
  EXPECT_EQ(parent_dir("/"), std::nullopt);
  EXPECT_EQ(parent_dir("name"), std::nullopt);
}

TEST(Sha256, KnownDigestsAndChunkBoundaries) {
  TempDir dir;
  EXPECT_EQ(*sha256_file(put(dir, "empty", "")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*sha256_file(put(dir, "abc", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Longer than one 256 KiB read, not a multiple of it.
  std::string big(262144 * 2 + 17, '\0');
  // The size is 524305 bytes: two full reads and a last one of 17. A loop that hashed the whole
  // buffer after that short read would give another digest.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  EXPECT_EQ(*sha256_file(put(dir, "big", big)), sha256_hex(big));
  Sha256 parts;
  // 1000 bytes are 15 SHA-256 blocks of 64 and 40 bytes over, so update has to carry those 40 into
  // the next call.
  parts.update(std::string_view(big).substr(0, 1000));
  parts.update(std::string_view(big).substr(1000));
  EXPECT_EQ(parts.hex_digest(), sha256_hex(big));
  auto missing = sha256_file((dir / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
}

TEST(SpecialFiles, FifoDirectoryAndLinkLoopNeverHang) {
  TempDir dir;
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer exists: a blocking open would hang here.
  auto h = sha256_file(fifo);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error(), "Bukan file biasa");
  EXPECT_FALSE(is_regular_file(fifo));
  EXPECT_EQ(scan_file(fifo).error(), "Bukan file biasa");

  fs::create_directory(dir / "folder");
  EXPECT_EQ(scan_file((dir / "folder").string()).error(), "Bukan file biasa");
  EXPECT_FALSE(read_file_meta((dir / "folder").string()));

  // A link may be made before its target exists, so the two can point at each other. Resolving
  // either one fails with ELOOP, which is 40 on Linux; sha256_file reports it and the three
  // lookups before it just say no.
  fs::create_symlink(dir / "loop-b", dir / "loop-a");
  fs::create_symlink(dir / "loop-a", dir / "loop-b");
  const std::string loop = (dir / "loop-a").string();
  EXPECT_FALSE(is_regular_file(loop));
  EXPECT_FALSE(read_file_meta(loop));
  EXPECT_FALSE(file_identity(loop));
  auto lh = sha256_file(loop);
  ASSERT_FALSE(lh);
  EXPECT_NE(lh.error().find("(os error 40)"), std::string::npos) << lh.error();

  // A link to a regular file counts as a regular file (links are followed).
  const std::string target = put(dir, "target.txt", "isi");
  fs::create_symlink(target, dir / "link.txt");
  EXPECT_TRUE(is_regular_file((dir / "link.txt").string()));

  // Of the five paths only the target stays. The missing one is dropped like the others, without
  // an error.
  auto kept = keep_regular_files({fifo, (dir / "folder").string(), loop, target, (dir / "gone").string()});
  EXPECT_EQ(kept, std::vector<std::string>{target});
}

TEST(Meta, SizeTimeAndPre1970) {
  TempDir dir;
  const std::string p = put(dir, "a.txt", "12345");
  // utimes takes the access time first and the modification time second. The 123456 microseconds
  // are cut to 123 milliseconds.
  struct timeval times[2] = {{1700000000, 123456}, {1700000000, 123456}};
  ASSERT_EQ(::utimes(p.c_str(), times), 0);
  auto m = read_file_meta(p);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size, 5u);
  EXPECT_EQ(m->mtime_ms, 1700000000123);
  // One day before 1970 comes out as 0, not as -86400000, so mtime_ms does not go negative here.
  struct timeval old[2] = {{-86400, 0}, {-86400, 0}};
  ASSERT_EQ(::utimes(p.c_str(), old), 0);
  EXPECT_EQ(read_file_meta(p)->mtime_ms, 0);
}

TEST(Scan, FactsOfAFile) {
  TempDir dir;
  const std::string p = put(dir, "sub/data.csv", "a,b\n");
  auto f = scan_file(p);
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->path, p);
  EXPECT_EQ(f->name, "data.csv");
  EXPECT_EQ(f->size, 4u);
  EXPECT_EQ(f->content_hash, sha256_hex("a,b\n"));
  // The file system picks these numbers, so the scan can only be compared with a separate lookup.
  auto id = file_identity(p);
  ASSERT_TRUE(id);
  EXPECT_EQ(f->volume_serial, id->volume_serial);
  EXPECT_EQ(f->file_index, id->file_index);
  // Two lookups that both left the serial at 0 would pass the comparison above.
  EXPECT_NE(f->volume_serial, 0u);
}

TEST(Probe, OneLookAgreesWithTheSeparateOnes) {
  TempDir dir;
  const std::string f = put(dir, "a.txt", "12345");
  auto p = probe_file(f);
  EXPECT_TRUE(p.regular);
  ASSERT_TRUE(p.identity);
  EXPECT_EQ(*p.identity, *file_identity(f));
  ASSERT_TRUE(p.meta);
  EXPECT_EQ(p.meta->size, read_file_meta(f)->size);
  EXPECT_EQ(p.meta->mtime_ms, read_file_meta(f)->mtime_ms);

  // A directory has an identity but no metadata, while the FIFO below has metadata without being
  // regular. Neither field can therefore stand in for the regular flag.
  auto d = probe_file(dir.path().string());
  EXPECT_FALSE(d.regular);
  EXPECT_TRUE(d.identity);
  EXPECT_FALSE(d.meta);

  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto q = probe_file(fifo);
  EXPECT_FALSE(q.regular);
  EXPECT_TRUE(q.meta);

  auto none = probe_file((dir / "gone").string());
  EXPECT_FALSE(none.regular);
  EXPECT_FALSE(none.identity);
  EXPECT_FALSE(none.meta);
}

TEST(Identity, SurvivesRenameAndEditNotCopy) {
  TempDir dir;
  const std::string a = put(dir, "a.txt", "one");
  auto before = file_identity(a);
  ASSERT_TRUE(before);
  fs::rename(a, dir / "b.txt");
  const std::string b = (dir / "b.txt").string();
  EXPECT_EQ(*file_identity(b), *before);
  {
    // Appending writes into the same file, so its inode and with it the identity stay. The copy
    // below has equal content but is a new file.
    std::ofstream out(b, std::ios::app);
    out << "more";
  }
  EXPECT_EQ(*file_identity(b), *before);
  fs::copy_file(b, dir / "c.txt");
  EXPECT_NE(*file_identity((dir / "c.txt").string()), *before);
  EXPECT_FALSE(file_identity((dir / "gone").string()));
}

// ext4 hands a freed inode number to the next new file at once; the identity must tell the two
// files apart, or a missing entry would adopt an unrelated file.
TEST(Identity, ReusedInodeNumberGivesAnotherIdentity) {
  TempDir dir;
  // Reuse of the number is up to the file system, so the test tries up to 50 times. The old file
  // has to be gone before the new one is made, and each failed round removes its new file again.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::string a = put(dir, "old.txt", "old");
    struct stat sa;
    ASSERT_EQ(::stat(a.c_str(), &sa), 0);
    auto id_a = file_identity(a);
    ASSERT_TRUE(id_a);
    fs::remove(a);
    const std::string b = put(dir, "new.txt", "new");
    struct stat sb;
    ASSERT_EQ(::stat(b.c_str(), &sb), 0);
    if (sb.st_ino == sa.st_ino) {
      auto id_b = file_identity(b);
      ASSERT_TRUE(id_b);
      EXPECT_NE(*id_a, *id_b);
      // Nor does a search for the old identity adopt the new file.
      auto found = find_by_file_id(a, id_a->volume_serial, id_a->file_index, {{}, {dir.path().string()}});
      // The outer check says that the search ran, the inner one that it found nothing, although
      // the new file lies in the searched root.
      ASSERT_TRUE(found);
      EXPECT_FALSE(*found);
      return;
    }
    fs::remove(b);
  }
  // Skipped instead of passed, because without a reused number nothing has been tested.
  GTEST_SKIP() << "this file system did not reuse an inode number";
}

TEST(FindById, RelativeHintIsRefused) {
  // A hint without a full path is an error, which is not the same as a search that finds nothing.
  auto r = find_by_file_id("relative/path.txt", 1, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Volume tidak dikenal");
}

TEST(FindById, FollowsRenamesAndMovesWithinTheSearchedPlaces) {
  TempDir dir;
  TempDir elsewhere;
  const std::string a = put(dir, "bound/a.txt", "x");
  auto id = *file_identity(a);
  // Renamed in its folder: found without any root.
  fs::rename(a, dir / "bound/renamed.txt");
  // With neither roots nor candidates, the search still looks in the folder of the old path.
  auto r1 = find_by_file_id(a, id.volume_serial, id.file_index);
  ASSERT_TRUE(r1);
  EXPECT_EQ(*r1, std::optional<std::string>((dir / "bound/renamed.txt").string()));
  // Moved into a subfolder of a searched root.
  fs::create_directories(dir / "bound/deep/er");
  fs::rename(dir / "bound/renamed.txt", dir / "bound/deep/er/a.txt");
  const std::string old_path = (dir / "bound/renamed.txt").string();
  // That look does not go into subfolders: the file is now two levels below "bound", and it takes
  // a root to find it.
  EXPECT_FALSE(*find_by_file_id(old_path, id.volume_serial, id.file_index));
  IdentitySearch where;
  where.roots = {(dir / "bound").string()};
  EXPECT_EQ(*find_by_file_id(old_path, id.volume_serial, id.file_index, where),
            std::optional<std::string>((dir / "bound/deep/er/a.txt").string()));
  // A candidate (the watcher's rename pair) is tried first.
  IdentitySearch hinted;
  hinted.candidates = {(dir / "bound/deep/er/a.txt").string()};
  EXPECT_EQ(*find_by_file_id(old_path, id.volume_serial, id.file_index, hinted),
            std::optional<std::string>((dir / "bound/deep/er/a.txt").string()));
  // Moved outside every searched place: not found.
  fs::rename(dir / "bound/deep/er/a.txt", elsewhere / "a.txt");
  EXPECT_FALSE(*find_by_file_id(old_path, id.volume_serial, id.file_index, where));
  // Another volume number: not found even where the file is.
  IdentitySearch there;
  there.roots = {elsewhere.path().string()};
  // This hit proves that the root is searched and the pair is right, so the miss on the next line
  // comes from the changed volume number alone.
  EXPECT_TRUE(*find_by_file_id(old_path, id.volume_serial, id.file_index, there));
  EXPECT_FALSE(*find_by_file_id(old_path, id.volume_serial + 1, id.file_index, there));
}

TEST(FindById, LinkCycleInASearchedRootEnds) {
  TempDir dir;
  fs::create_directories(dir / "root/sub");
  // "back" leads to the root again, so a walk that followed it without keeping track would go on
  // through root/sub/back/sub/back.
  fs::create_directory_symlink(dir / "root", dir / "root/sub/back");
  const std::string a = put(dir, "root/sub/f.txt", "x");
  auto id = *file_identity(a);
  // With the file gone there is no hit to stop at, and the search has to walk the whole tree,
  // cycle included.
  fs::remove(a);
  IdentitySearch where;
  where.roots = {(dir / "root").string()};
  auto r = find_by_file_id(a, id.volume_serial, id.file_index, where);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

}  // namespace
}  // namespace lantara
