#include "core/compare/scan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <thread>

#include "base/hash.h"
#include "core/vfs/test_peak_memory.h"
#include "core/vfs/test_temp_dir.h"
#include "core/vfs/test_zip_writer.h"
#include "core/vfs/zip_fs.h"
#include "core/vfs/test_vfs.h"

namespace quibra::core::scan {
namespace {

using model::FileId;
using model::FolderId;
using testing::FaultyFs;
using testing::TempDir;

ScannedSide scan(const vfs::SharedVfs& fs, const vfs::Path& root, const filter::FileFilterConfig& c = {}) {
  auto f = filter::FileFilter::compile(c);
  EXPECT_TRUE(f.has_value());
  auto side = scan_root_vfs(fs, root, std::make_shared<const filter::FileFilter>(std::move(*f)));
  EXPECT_TRUE(side.has_value()) << (side ? "" : side.error().message);
  return std::move(*side);
}

ScannedSide scan(const vfs::Path& root, const filter::FileFilterConfig& c = {}) {
  return scan(std::make_shared<vfs::LocalFs>(c.follow_links), root, c);
}

std::vector<std::string> names_of_files(const ScannedSide& s) {
  std::vector<std::string> out;
  for (auto& f : s.files) out.push_back(f.name);
  return out;
}
std::vector<std::string> names_of_folders(const ScannedSide& s) {
  std::vector<std::string> out;
  for (auto& f : s.folders) out.push_back(f.name);
  return out;
}

TEST(Scan, NumbersDepthFirstWithFilesBeforeSubfolders) {
  TempDir t;
  t.write("r/b", "bb");
  t.write("r/a", "a");
  t.write("r/y/f", "ffff");
  t.write("r/x/g", "ggg");
  auto s = scan(t / "r");
  EXPECT_EQ(names_of_folders(s), (std::vector<std::string>{"r", "x", "y"}));
  EXPECT_EQ(names_of_files(s), (std::vector<std::string>{"a", "b", "g", "f"}));
  EXPECT_EQ(s.folders[0].folders, (std::vector{FolderId{1}, FolderId{2}}));
  EXPECT_EQ(s.folders[0].files, (std::vector{FileId{0}, FileId{1}}));
  EXPECT_EQ(s.folders[1].files, (std::vector{FileId{2}}));
  EXPECT_EQ(s.files[3].parent, FolderId{2});
  EXPECT_EQ(s.folders[2].parent, FolderId{0});
  EXPECT_EQ(s.folders[0].total_size, 10u);
  EXPECT_EQ(s.folders[1].total_size, 3u);
  EXPECT_EQ(s.paths[3], t / "r/y/f");
  ASSERT_EQ(s.filtered.size(), 3u);
  for (size_t i = 0; i < s.folders.size(); ++i) EXPECT_EQ(s.folders[i].id, FolderId{uint32_t(i)});
  for (size_t i = 0; i < s.files.size(); ++i) EXPECT_EQ(s.files[i].id, FileId{uint32_t(i)});
  EXPECT_TRUE(s.errors.empty());
  EXPECT_EQ(s.folders_listed, 3u);
}

TEST(Scan, NamesSortByBytesAndPartFilesNeverShow) {
  TempDir t;
  for (auto n : {"a.txt", "a", "B", "file10", "file2", "\xC3\xA9", "z"}) t.write(std::string("r/") + n, "");
  t.mkdir("r/A");
  t.write("r/.quibc-part-3-1", "partial");
  t.mkdir("r/.quibc-part-3-2");
  filter::FileFilterConfig c;
  c.include = {"nothing-matches"};
  c.include_regex = {"^\\.quibc"};
  auto s = scan(t / "r");
  EXPECT_EQ(names_of_files(s), (std::vector<std::string>{"B", "a", "a.txt", "file10", "file2", "z", "\xC3\xA9"}));
  EXPECT_EQ(names_of_folders(s), (std::vector<std::string>{"r", "A"}));
  auto filtered = scan(t / "r", c);
  EXPECT_EQ(filtered.files_filtered, 7u) << "part files are not counted as filtered";
  EXPECT_TRUE(filtered.files.empty());
}

// Names are ordered by a number made of their first eight bytes before any
// full comparison: names that tie there, run out before it or differ only
// after it must still come out in byte order, files and folders alike, and
// their digests must stay with them. Hundreds of names, so that the folder
// is also inspected across the pool.
TEST(Scan, NamesSharingOrLackingTheirFirstEightBytesSortByBytes) {
  std::vector<std::string> names = {"abcdefgh", "abcdefgh1", "abcdefgh10", "abcdefgh2", "abcdefg",
                                    "abcdefgi", "abcdefgh\xC3\xA9", "abcdefg\x7F", "Abcdefghz", "a",
                                    "ab", "abcdefgh.txt", "abcdefghabcdefgh", "abcdefghabcdefg"};
  for (int i = 0; i < 300; ++i) names.push_back(fmt::format("shared__{:03}", (i * 7919) % 300));
  TempDir t;
  for (const auto& n : names) {
    t.write("r/" + n, n);
    t.mkdir("r/" + n + ".d");
  }
  std::vector<std::string> want_files = names;
  std::sort(want_files.begin(), want_files.end());
  std::vector<std::string> want_folders{"r"};
  for (const auto& n : want_files) want_folders.push_back(n + ".d");
  std::sort(want_folders.begin() + 1, want_folders.end());
  for (bool hashing : {false, true}) {
    auto s = scan_root_vfs(vfs::LocalFs::arc(), t / "r", filter::FileFilter::shared_empty(), nullptr, hashing);
    ASSERT_TRUE(s.has_value());
    if (hashing) hash_files(*s);
    EXPECT_EQ(names_of_files(*s), want_files) << "hashing " << hashing;
    EXPECT_EQ(names_of_folders(*s), want_folders) << "hashing " << hashing;
    for (const auto& f : s->files) {
      if (!hashing) continue;
      ASSERT_TRUE(f.digest.has_value()) << f.name;
      EXPECT_EQ(*f.digest, base::blake3(f.name)) << f.name;
    }
  }
}

// A large listing is split into files and folders in pieces, and sorted
// only when it is not in name order already. Whatever order it comes in
// (in order, reversed, or with one pair out of order inside a piece or
// across two pieces' border), the files and folders come out in byte
// order, digests with their files, part files left out, and failed entries
// reported in listing order (a vanished one silently). The names start
// with a dot so that the part files sort after them, and the swapped pairs
// are both files, so that a swap shows in the files' order.
TEST(Scan, LargeListingsSplitAsSmallOnesWhateverTheirOrder) {
  constexpr size_t kEntries = 5000, kParts = 40;
  auto name_of = [](size_t i) {
    return i < kEntries ? fmt::format(".entry{:05}", i) : fmt::format("{}{:02}", kPartFilePrefix, i - kEntries);
  };
  auto is_folder = [](size_t i) { return i % 3 == 2; };
  auto failure = [](size_t i) -> std::optional<base::IoErrorKind> {
    if (i % 1000 == 7) return base::IoErrorKind::PermissionDenied;
    if (i % 1000 == 8) return base::IoErrorKind::NotFound;
    return std::nullopt;
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<size_t>&)> arrange;
  };
  const Case cases[] = {
      {"in order", [](std::vector<size_t>&) {}},
      {"reversed", [](std::vector<size_t>& at) { std::reverse(at.begin(), at.end()); }},
      {"a pair swapped inside a piece", [](std::vector<size_t>& at) { std::swap(at[2001], at[2002]); }},
      {"a pair swapped across a border", [](std::vector<size_t>& at) { std::swap(at[1023], at[1024]); }},
  };
  for (const Case& c : cases) {
    std::vector<size_t> at(kEntries + kParts);
    for (size_t i = 0; i < at.size(); ++i) at[i] = i;
    c.arrange(at);
    std::vector<base::IoResult<vfs::VfsEntry>> entries;
    std::vector<std::optional<model::Digest>> digests;
    for (size_t i : at) {
      const std::string name = name_of(i);
      if (auto kind = failure(i)) {
        entries.push_back(base::io_error(*kind, "entry " + name));
      } else {
        vfs::VfsMetadata md;
        md.kind = is_folder(i) ? vfs::EntryKind::Folder : vfs::EntryKind::File;
        md.size = i;
        entries.push_back(vfs::VfsEntry{name, vfs::Path("/r") / name, md});
      }
      digests.push_back(is_folder(i) ? std::nullopt : std::optional(base::blake3(name)));
    }
    std::vector<std::string> errors;
    ScanCounters counters;
    auto listing = sort_listing(*vfs::LocalFs::arc(), "/r", std::move(entries), std::move(digests), errors, counters);
    ASSERT_TRUE(listing.has_value()) << c.what;
    std::vector<std::string> want_files, want_folders, want_errors;
    for (size_t i : at)
      if (failure(i) == base::IoErrorKind::PermissionDenied)
        want_errors.push_back("skipped an entry in /r: entry " + name_of(i));
    for (size_t i = 0; i < kEntries; ++i) {
      if (failure(i)) continue;
      (is_folder(i) ? want_folders : want_files).push_back(name_of(i));
    }
    auto names = [](const std::vector<vfs::VfsEntry>& of) {
      std::vector<std::string> out;
      for (const auto& e : of) out.push_back(e.name);
      return out;
    };
    EXPECT_EQ(names(listing->files), want_files) << c.what;
    EXPECT_EQ(names(listing->folders), want_folders) << c.what;
    EXPECT_EQ(errors, want_errors) << c.what;
    EXPECT_TRUE(listing->incomplete) << c.what;
    ASSERT_EQ(listing->digests.size(), listing->files.size()) << c.what;
    for (size_t i = 0; i < listing->files.size(); ++i) {
      const vfs::VfsEntry& e = listing->files[i];
      EXPECT_EQ(listing->digests[i], base::blake3(e.name)) << c.what << ": " << e.name;
      EXPECT_EQ(e.path, vfs::Path("/r") / e.name) << c.what;
      EXPECT_EQ(e.metadata.size, std::stoul(e.name.substr(6))) << c.what;
    }
  }
}

TEST(Scan, EmptyRootAndBadRoots) {
  TempDir t;
  t.mkdir("empty");
  auto s = scan(t / "empty");
  ASSERT_EQ(s.folders.size(), 1u);
  EXPECT_EQ(s.folders[0].name, "empty");
  EXPECT_EQ(s.folders[0].total_size, 0u);
  EXPECT_FALSE(s.folders[0].parent.has_value());
  EXPECT_TRUE(s.files.empty() && s.errors.empty());
  EXPECT_EQ(s.folders_listed, 1u);
  EXPECT_EQ(s.files_filtered + s.folders_filtered, 0u);

  auto file = t.write("file", "x");
  auto fs = vfs::LocalFs::arc();
  auto not_dir = scan_root_vfs(fs, file, filter::FileFilter::shared_empty());
  ASSERT_FALSE(not_dir.has_value());
  EXPECT_EQ(not_dir.error().kind, base::IoErrorKind::InvalidInput);
  EXPECT_EQ(not_dir.error().message, "not a directory: " + file.string());
  auto missing = scan_root_vfs(fs, t / "missing", filter::FileFilter::shared_empty());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, base::IoErrorKind::NotFound);
}

TEST(Scan, TheFileSystemRootIsNamedByItsDisplayText) {
  // An empty chain stands in for "/": listing the real one is no test.
  auto s = scan_root_vfs(std::make_shared<testing::ChainFs>(0), "/", filter::FileFilter::shared_empty());
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->folders[0].name, "/");
}

TEST(Scan, ProblemsBelowTheRootAreMessagesAndTheWalkGoesOn) {
  TempDir t;
  t.write("r/a/x", "12345");
  t.write("r/b/y", "1");
  t.write("r/c/gone", "1");
  t.write("r/c/bad", "1");
  t.write("r/c/ok", "22");
  auto fs = std::make_shared<FaultyFs>();
  fs->unreadable_dirs = {t / "r/a"};
  fs->vanished_entries = {t / "r/c/gone"};
  fs->broken_entries = {t / "r/c/bad"};
  auto s = scan(fs, t / "r");
  EXPECT_EQ(names_of_folders(s), (std::vector<std::string>{"r", "a", "b", "c"}));
  EXPECT_EQ(names_of_files(s), (std::vector<std::string>{"y", "ok"}));
  EXPECT_EQ(s.folders[1].total_size, 0u);
  EXPECT_TRUE(s.folders[1].files.empty());
  EXPECT_EQ(s.folders[0].total_size, 3u);
  EXPECT_EQ(s.errors, (std::vector<std::string>{
                          "failed to read " + (t / "r/a").string() + ": permission denied",
                          "skipped an entry in " + (t / "r/c").string() + ": input/output error",
                      }));
  EXPECT_EQ(s.folders_listed, 3u);
}

TEST(Scan, LinkLoopsStayLinksAndOtherFolderLinksAreFollowed) {
  TempDir t;
  t.write("r/a/b/file", "abc");
  t.write("other/inside", "12");
  ASSERT_EQ(symlink("../../a", (t / "r/a/b/loop").c_str()), 0);
  ASSERT_EQ(symlink("../../../other", (t / "r/a/b/out").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (t / "r/dangling").c_str()), 0);
  filter::FileFilterConfig c;
  c.follow_links = true;
  auto s = scan(t / "r", c);
  EXPECT_EQ(names_of_folders(s), (std::vector<std::string>{"r", "a", "b", "out"}));
  EXPECT_EQ(names_of_files(s), (std::vector<std::string>{"dangling", "file", "loop", "inside"}));
  const auto& loop = s.files[2];
  EXPECT_EQ(loop.link_state, model::LinkState::Link);
  EXPECT_EQ(loop.size, 0u);
  EXPECT_FALSE(loop.identity.has_value());
  EXPECT_EQ(s.files[0].link_state, model::LinkState::Link);
  // Whether a link's target exists is known for links only.
  EXPECT_EQ(s.files[0].target_exists, std::optional<bool>(false));
  EXPECT_EQ(loop.target_exists, std::optional<bool>(true));
  EXPECT_EQ(s.files[1].target_exists, std::nullopt);
  EXPECT_EQ(s.errors, (std::vector<std::string>{"symbolic link loop: " + (t / "r/a/b/loop").string() + " leads to " +
                                                (t / "r/a").string() + "; kept as a link, not descended"}));
  EXPECT_TRUE(s.folders[3].via_link);
  EXPECT_FALSE(s.folders[2].via_link);
  EXPECT_EQ(s.folders[3].link_target, vfs::Path("../../../other"));
  // A link shown as a link counts with its own size (the target text's length).
  EXPECT_EQ(s.folders[0].total_size, 3u + 2u + std::string("nowhere").size());
}

// Two folders whose links lead into each other: each link is followed once,
// and the link that would lead back into a folder already on the way down
// stays a link. Without that the walk went down a/l/m/l/m/... until the
// system's link limit, doubling with every such pair.
TEST(Scan, LinksLeadingIntoEachOthersFoldersAreLoops) {
  TempDir t;
  t.write("r/a/fa", "1");
  t.write("r/c/fc", "22");
  ASSERT_EQ(symlink("../c", (t / "r/a/l").c_str()), 0);
  ASSERT_EQ(symlink("../a", (t / "r/c/m").c_str()), 0);
  filter::FileFilterConfig c;
  c.follow_links = true;
  auto s = scan(t / "r", c);
  EXPECT_EQ(names_of_folders(s), (std::vector<std::string>{"r", "a", "l", "c", "m"}));
  EXPECT_EQ(names_of_files(s), (std::vector<std::string>{"fa", "fc", "m", "fc", "fa", "l"}));
  EXPECT_EQ(s.errors,
            (std::vector<std::string>{
                "symbolic link loop: " + (t / "r/a/l/m").string() + " leads to " + (t / "r/a").string() +
                    "; kept as a link, not descended",
                "symbolic link loop: " + (t / "r/c/m/l").string() + " leads to " + (t / "r/c").string() +
                    "; kept as a link, not descended"}));
}

// Each folder links twice to the next: not a loop, but 2^40 paths. A folder
// reached a second time through a link is kept as a link, with or without
// ignore files (which walk without listing ahead).
TEST(Scan, LinksFormingAGraphAreDescendedOnceEach) {
  TempDir t;
  constexpr int kLevels = 40;
  for (int i = 0; i <= kLevels; ++i) {
    t.write(fmt::format("r/l{}/f", i), "x");
    if (i == kLevels) continue;
    for (const char* name : {"x", "y"})
      ASSERT_EQ(symlink(fmt::format("../l{}", i + 1).c_str(), (t / fmt::format("r/l{}/{}", i, name)).c_str()), 0);
  }
  for (bool ignore_vcs : {false, true}) {
    filter::FileFilterConfig c;
    c.follow_links = true;
    c.ignore_vcs = ignore_vcs;
    auto s = scan(t / "r", c);
    // The root, the 41 real folders and one link to each of l1 to l40.
    EXPECT_EQ(s.folders.size(), 1u + (kLevels + 1) + kLevels) << ignore_vcs;
    size_t kept = 0;
    for (const auto& f : s.files) kept += f.link_state == model::LinkState::Link;
    // Every "y", and both links in all but the last folder reached through one.
    EXPECT_EQ(kept, kLevels + 2u * (kLevels - 1)) << ignore_vcs;
    ASSERT_FALSE(s.errors.empty());
    EXPECT_EQ(s.errors[0], "symbolic link " + (t / "r/l0/y").string() +
                               " leads to a folder already listed through another link; kept as a link, not descended");
  }
}

// Of two links to one folder, the one nearer the root is descended and the
// deeper one kept as a link, even where the deeper one lies in a subtree
// listed first (a folder's subfolders may be listed before the folders
// beside it).
TEST(Scan, OfTwoLinksToOneFolderTheOneNearerTheRootIsDescended) {
  TempDir t;
  t.write("r/a/b/c/d/f", "1");
  t.write("r/z/g", "2");
  t.write("outside/inside", "3");
  ASSERT_EQ(symlink("../../../../../outside", (t / "r/a/b/c/d/deep").c_str()), 0);
  ASSERT_EQ(symlink("../../outside", (t / "r/z/near").c_str()), 0);
  filter::FileFilterConfig c;
  c.follow_links = true;
  for (int run = 0; run < 3; ++run) {
    auto s = scan(t / "r", c);
    EXPECT_EQ(names_of_folders(s), (std::vector<std::string>{"r", "a", "b", "c", "d", "z", "near"})) << run;
    EXPECT_EQ(names_of_files(s), (std::vector<std::string>{"deep", "f", "g", "inside"})) << run;
    EXPECT_EQ(s.errors, (std::vector<std::string>{"symbolic link " + (t / "r/a/b/c/d/deep").string() +
                                                  " leads to a folder already listed through another link; kept as "
                                                  "a link, not descended"}))
        << run;
  }
}

// A relative root once ran out of parents at "" and called every followed
// folder link a loop.
TEST(Scan, FollowedLinksUnderARelativeRoot) {
  TempDir t;
  t.write("r/b/f", "1");
  ASSERT_EQ(symlink("b", (t / "r/a").c_str()), 0);
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(t.path());
  filter::FileFilterConfig c;
  c.follow_links = true;
  for (const char* root : {"r", "./r"}) {
    auto s = scan(vfs::Path(root), c);
    EXPECT_EQ(names_of_folders(s), (std::vector<std::string>{"r", "a", "b"})) << root;
    EXPECT_EQ(s.errors, std::vector<std::string>{}) << root;
  }
  std::filesystem::current_path(cwd);
}

// Bytes without end, whatever the listing said (a pseudo file, a file still
// being written).
class EndlessFs final : public FaultyFs {
 public:
  base::IoResult<vfs::ByteStreamBox> open_read(const vfs::Path&) const override {
    struct Zeros final : vfs::ByteStream {
      base::IoResult<size_t> read(std::span<std::byte> buf) override {
        std::fill(buf.begin(), buf.end(), std::byte{0});
        return buf.size();
      }
    };
    return std::make_unique<Zeros>();
  }
};

// Hashing reads at most the listed size and one byte more: a file whose
// length moved after the listing is unreadable, never a known digest.
TEST(Scan, HashingStopsAtTheListedSize) {
  TempDir t;
  t.write("r/grows", "1234");
  t.write("r/shrinks", "1234");
  t.write("r/stays", "1234");
  auto s = scan(t / "r");
  std::ofstream(t / "r/grows", std::ios::app) << "5";
  std::filesystem::resize_file(t / "r/shrinks", 2);
  hash_files(s);
  EXPECT_EQ(s.errors, (std::vector<std::string>{
                          "failed to hash " + (t / "r/grows").string() +
                              ": it grew during the scan beyond its listed 4 bytes",
                          "failed to hash " + (t / "r/shrinks").string() +
                              ": it shrank during the scan from its listed 4 bytes to 2",
                      }));
  EXPECT_EQ(s.unreadable, (std::vector{FileId{0}, FileId{1}}));
  EXPECT_TRUE(s.files[2].digest.has_value());

  auto endless = scan(std::make_shared<EndlessFs>(), t / "r");
  hash_files(endless);
  EXPECT_EQ(endless.unreadable.size(), 3u);
}

// Files read while their folder is listed carry their digests out of the
// scan, each its own: a large folder's files read on several threads and
// hashed there in batches, small ones in lanes beside files of other sizes,
// whole chunks and part chunks, and files too large to batch.
TEST(Scan, FilesReadWhileListingCarryTheirOwnDigests) {
  auto bytes = [](size_t n, size_t seed) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed * 131 + i * 31 + i / 1021);
    return out;
  };
  TempDir t;
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < 700; ++i) files[fmt::format("big/f{:03}", i)] = bytes(i * i * 37 % 9000, i);
  for (size_t size : {size_t{0}, size_t{64}, size_t{1024}, size_t{5 * 1024}, size_t{(64 << 10) + 1}, size_t{1 << 20}})
    files[fmt::format("sizes/s{}", size)] = bytes(size, size);
  for (const auto& [name, data] : files) t.write("r/" + name, data);
  auto s = scan_root_vfs(vfs::LocalFs::arc(), t / "r", filter::FileFilter::shared_empty(), nullptr, true);
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->files.size(), files.size());
  for (size_t i = 0; i < s->files.size(); ++i) {
    const std::string rel = std::filesystem::relative(s->paths[i], t / "r").string();
    ASSERT_TRUE(s->files[i].digest.has_value()) << rel;
    EXPECT_EQ(base::to_hex(*s->files[i].digest), base::to_hex(base::blake3(files.at(rel)))) << rel;
  }
}

// Large files are read in batches whose subtrees hash on the pool: the
// digest is the file's own at and past batch edges, and a large file that
// moved after its listing is refused as a small one is.
TEST(Scan, LargeFilesHashInParallelBatchesToTheirOwnDigest) {
  constexpr size_t kMiB = 1 << 20;
  auto bytes = [](size_t n, char seed) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + i * 31 + i / 1021);
    return out;
  };
  TempDir t;
  const std::map<std::string, std::string> files = {
      {"at8", bytes(8 * kMiB, 'a')},               // the smallest hashed so
      {"past2batches", bytes(33 * kMiB + 5, 'b')},  // two whole batches and a partial one
      {"grows", bytes(8 * kMiB, 'c')},
      {"shrinks", bytes(9 * kMiB, 'd')},
  };
  for (const auto& [name, data] : files) t.write("r/" + name, data);
  auto s = scan(t / "r");
  std::ofstream(t / "r/grows", std::ios::app) << "!";
  std::filesystem::resize_file(t / "r/shrinks", 8 * kMiB + 1);
  hash_files(s);
  EXPECT_EQ(s.errors, (std::vector<std::string>{
                          "failed to hash " + (t / "r/grows").string() +
                              fmt::format(": it grew during the scan beyond its listed {} bytes", 8 * kMiB),
                          "failed to hash " + (t / "r/shrinks").string() +
                              fmt::format(": it shrank during the scan from its listed {} bytes to {}", 9 * kMiB,
                                          8 * kMiB + 1),
                      }));
  for (const auto& f : s.files) {
    if (f.name == "grows" || f.name == "shrinks") continue;
    ASSERT_TRUE(f.digest.has_value()) << f.name;
    EXPECT_EQ(base::to_hex(*f.digest), base::to_hex(base::blake3(files.at(f.name)))) << f.name;
  }
}

// Holes of sparse files are hashed as the zeros they read as, without being
// read: the digest is the one of the same bytes written out, for holes
// that cover whole batches, parts of them, the start and the end.
TEST(Scan, SparseFilesHashToTheDigestOfTheirBytes) {
  constexpr uint64_t kMiB = 1 << 20;
  struct Piece {
    uint64_t at;
    std::string bytes;
  };
  struct Case {
    const char* name;
    uint64_t size;
    std::vector<Piece> data;
  };
  const Case cases[] = {
      {"all hole", 64 * kMiB, {}},
      {"data between holes", 40 * kMiB + 123, {{16 * kMiB, std::string(4096, 'a')}, {35 * kMiB + 7, "tail piece"}}},
      {"data first, hole last", 33 * kMiB, {{0, std::string(3 * kMiB + 1, 'b')}}},
      {"hole first, data last", 24 * kMiB + 9, {{24 * kMiB, "123456789"}}},
  };
  TempDir t;
  std::map<std::string, std::string> expected;
  for (const Case& c : cases) {
    const std::filesystem::path p = t / "r" / c.name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p).close();
    std::filesystem::resize_file(p, c.size);
    std::string whole(c.size, '\0');
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    for (const Piece& piece : c.data) {
      f.seekp(static_cast<std::streamoff>(piece.at));
      f.write(piece.bytes.data(), static_cast<std::streamsize>(piece.bytes.size()));
      whole.replace(piece.at, piece.bytes.size(), piece.bytes);
    }
    f.close();
    expected[c.name] = base::to_hex(base::blake3(whole));
  }
  auto s = scan(t / "r");
  hash_files(s);
  EXPECT_TRUE(s.errors.empty());
  ASSERT_EQ(s.files.size(), std::size(cases));
  for (const auto& f : s.files) {
    ASSERT_TRUE(f.digest.has_value()) << f.name;
    EXPECT_EQ(base::to_hex(*f.digest), expected.at(f.name)) << f.name;
  }
}

// Both sides of a comparison hash their large files at once, and one file
// at a time spreads over the pool: another large file meanwhile reads as a
// smaller one does, to the same digest.
TEST(Scan, LargeFilesOfTwoSidesHashedAtOnceGetTheirOwnDigests) {
  constexpr size_t kMiB = 1 << 20;
  TempDir t;
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < 4; ++i) {
    std::string data(8 * kMiB + i * 4099, '\0');
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>(i * 7 + k * 31 + k / 1021);
    files[fmt::format("{}/big{}", i % 2 == 0 ? "l" : "r", i)] = std::move(data);
  }
  for (const auto& [name, data] : files) t.write(name, data);
  std::array<ScannedSide, 2> sides{scan(t / "l"), scan(t / "r")};
  {
    std::latch start(2);
    std::jthread left([&] {
      start.arrive_and_wait();
      hash_files(sides[0]);
    });
    std::jthread right([&] {
      start.arrive_and_wait();
      hash_files(sides[1]);
    });
  }
  for (size_t side = 0; side < 2; ++side) {
    EXPECT_TRUE(sides[side].errors.empty()) << side;
    ASSERT_EQ(sides[side].files.size(), 2u) << side;
    for (size_t i = 0; i < 2; ++i) {
      const std::string rel = std::filesystem::relative(sides[side].paths[i], t.path()).string();
      ASSERT_TRUE(sides[side].files[i].digest.has_value()) << rel;
      EXPECT_EQ(base::to_hex(*sides[side].files[i].digest), base::to_hex(base::blake3(files.at(rel)))) << rel;
    }
  }
}

// Files too large to read while their folder is listed are hashed on the
// pool beside the listing: each digest lands on its own file however the
// folder sorts, two files that spread over the pool are both right, a file
// the filter leaves out is never opened, and one that cannot be opened is
// left to hash_files, which reports it once, in its place.
TEST(Scan, LargeFilesHashedBesideTheListingCarryTheirOwnDigests) {
  constexpr size_t kMiB = 1 << 20;
  auto bytes = [](size_t n, size_t seed) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed * 17 + i * 31 + i / 1021);
    return out;
  };
  struct OpensCounted final : FaultyFs {
    mutable std::atomic<int> left_out_opened{0};
    base::IoResult<vfs::ByteStreamBox> open_read(const vfs::Path& p) const override {
      if (p.extension() == ".out") ++left_out_opened;
      return FaultyFs::open_read(p);
    }
  };
  TempDir t;
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < 12; ++i) files[fmt::format("m/f{:02}", 11 - i)] = bytes(kMiB + 1 + i * 4099, i);
  files["m/spread_a"] = bytes(8 * kMiB + 3, 40);
  files["m/spread_b"] = bytes(8 * kMiB, 41);
  files["m/locked"] = bytes(2 * kMiB, 42);
  files["m/sub/deeper"] = bytes(3 * kMiB, 43);
  files["m/skipped.out"] = bytes(2 * kMiB, 44);
  for (const auto& [name, data] : files) t.write("r/" + name, data);
  filter::FileFilterConfig c;
  c.exclude = {"*.out"};
  auto f = filter::FileFilter::compile(c);
  ASSERT_TRUE(f.has_value());
  const auto compiled = std::make_shared<const filter::FileFilter>(std::move(*f));
  for (bool faulty : {true, false}) {
    auto counted = std::make_shared<OpensCounted>();
    if (faulty) counted->unopenable_files = {t / "r/m/locked"};
    const vfs::SharedVfs fs = faulty ? vfs::SharedVfs(counted) : vfs::LocalFs::arc();
    auto scanned = scan_root_vfs(fs, t / "r", compiled, nullptr, true);
    ASSERT_TRUE(scanned.has_value());
    ScannedSide& s = *scanned;
    ASSERT_EQ(s.files.size(), files.size() - 1) << "faulty " << faulty;
    std::optional<FileId> locked;
    for (size_t i = 0; i < s.files.size(); ++i) {
      const std::string rel = std::filesystem::relative(s.paths[i], t / "r").string();
      if (faulty && rel == "m/locked") {
        EXPECT_FALSE(s.files[i].digest.has_value());
        locked = FileId{static_cast<uint32_t>(i)};
        continue;
      }
      ASSERT_TRUE(s.files[i].digest.has_value()) << rel << " faulty " << faulty;
      EXPECT_EQ(base::to_hex(*s.files[i].digest), base::to_hex(base::blake3(files.at(rel)))) << rel;
    }
    hash_files(s);
    if (faulty) {
      ASSERT_TRUE(locked.has_value());
      EXPECT_EQ(s.errors,
                (std::vector<std::string>{"failed to hash " + (t / "r/m/locked").string() + ": permission denied"}));
      EXPECT_EQ(s.unreadable, (std::vector<FileId>{*locked}));
      EXPECT_EQ(counted->left_out_opened.load(), 0);
    } else {
      EXPECT_TRUE(s.errors.empty());
      EXPECT_TRUE(s.unreadable.empty());
    }
  }
}

// A folder with followed folder links keeps a repeated one as a link among
// its files, which moves them after the listing: its large files are still
// hashed each to its own digest, the link shown as a link.
TEST(Scan, LargeFilesBesideARepeatedFolderLinkKeepTheirOwnDigests) {
  TempDir t;
  std::map<std::string, std::string> files;
  for (size_t i = 0; i < 16; ++i)
    files[fmt::format("a{:02}", i)] = std::string((1 << 20) + 1 + i, static_cast<char>('a' + i));
  // One long hash keeps a job running while the links are kept.
  files["big"] = std::string((8 << 20) + 1, 'z');
  for (const auto& [name, data] : files) t.write("r/" + name, data);
  t.write("r/x/inside", "in");
  ASSERT_EQ(symlink("x", (t / "r/l1").c_str()), 0);
  ASSERT_EQ(symlink("x", (t / "r/l2").c_str()), 0);
  filter::FileFilterConfig c;
  c.follow_links = true;
  auto f = filter::FileFilter::compile(c);
  ASSERT_TRUE(f.has_value());
  auto scanned = scan_root_vfs(std::make_shared<vfs::LocalFs>(true), t / "r",
                               std::make_shared<const filter::FileFilter>(std::move(*f)), nullptr, true);
  ASSERT_TRUE(scanned.has_value());
  ScannedSide& s = *scanned;
  hash_files(s);
  size_t links = 0;
  for (const auto& file : s.files) {
    if (file.link_state == model::LinkState::Link) {
      ++links;
      continue;
    }
    if (!files.contains(file.name)) continue;
    ASSERT_TRUE(file.digest.has_value()) << file.name;
    EXPECT_EQ(base::to_hex(*file.digest), base::to_hex(base::blake3(files.at(file.name)))) << file.name;
  }
  EXPECT_EQ(links, 1u);
}

// Listings hold full paths: a chain as deep as a key may be (2,047 folders
// of one letter) must still scan in little memory. A deeper member is left
// out with a warning, and the folder that could not show it is incomplete.
TEST(Scan, DeepArchivesScanInBoundedMemory) {
  TempDir t;
  std::string deepest, too_deep;
  for (int i = 0; i < 2047; ++i) deepest += "a/";
  for (int i = 0; i < 20'000; ++i) too_deep += "b/";
  auto p = t.write("deep.zip", testing::make_zip({{.name = deepest + "f", .data = "x"},
                                                  {.name = too_deep + "f", .data = "y"}}));
  testing::reset_peak_memory();
  const uint64_t before = testing::current_memory_bytes();
  auto z = vfs::zip::ZipFs::open_file(p);
  ASSERT_TRUE(z.has_value()) << z.error().message;
  auto s = scan(*z, "/");
  hash_files(s);
  EXPECT_EQ(s.folders.size(), 2048u);
  ASSERT_EQ(s.files.size(), 1u);
  EXPECT_TRUE(s.files[0].digest.has_value());
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_TRUE(s.errors[0].starts_with("skipped an entry in /: b/b/b/")) << s.errors[0];
  EXPECT_TRUE(s.folders[0].incomplete);
  EXPECT_FALSE(s.folders[1].incomplete);
  // Sanitizer builds keep up to 256 MiB of freed memory in quarantine; the
  // square of the depth was several gigabytes.
  EXPECT_LT(testing::peak_memory_bytes() - before, 600u << 20);
}

TEST(Scan, FilterAndIgnoreFilesLeaveEntriesOutWithoutTakingIds) {
  TempDir t;
  t.write("r/a.rs", "1");
  t.write("r/b.log", "22");
  t.write("r/c.rs", "333");
  t.write("r/build/deep/x.rs", "1");
  t.write("r/build/y.rs", "1");
  t.write("r/src/.gitignore", "gen.rs\n");
  t.write("r/src/gen.rs", "1");
  t.write("r/src/main.rs", "1");
  t.write("r/.gitignore", "*.log\n");
  filter::FileFilterConfig c;
  c.exclude_folders = {"build"};
  c.ignore_vcs = true;
  c.exclude = {".gitignore"};
  auto s = scan(t / "r", c);
  EXPECT_EQ(names_of_files(s), (std::vector<std::string>{"a.rs", "c.rs", "main.rs"}));
  EXPECT_EQ(s.files_filtered, 4u);  // b.log, both .gitignore, gen.rs
  EXPECT_EQ(s.folders_filtered, 1u) << "a pruned subtree counts once";
  EXPECT_EQ(s.filtered[0].folders, (std::vector<std::string>{"build"}));
  EXPECT_EQ(s.filtered[0].files, (std::vector<std::string>{".gitignore", "b.log"}));
  EXPECT_EQ(s.filtered[1].files, (std::vector<std::string>{".gitignore", "gen.rs"}));
  EXPECT_EQ(s.folders[0].total_size, 5u);
  EXPECT_EQ(s.folders_listed, 2u) << "a pruned folder is never listed";
}

TEST(Scan, ListingAheadKeepsTheWalksOrderAndListsNoPrunedFolder) {
  TempDir t;
  t.write("r/a/deep/x", "1");
  t.write("r/a/y", "1");
  t.write("r/b/z", "1");
  t.write("r/skip/w", "1");
  t.write("r/c/v", "1");
  auto fs = std::make_shared<FaultyFs>();
  // Found level by level, b first; reported in the walk's order, a/deep first.
  fs->unreadable_dirs = {t / "r/a/deep", t / "r/b", t / "r/skip"};
  filter::FileFilterConfig c;
  c.exclude_folders = {"skip"};
  auto f = filter::FileFilter::compile(c);
  ASSERT_TRUE(f.has_value());
  auto s = scan_root_vfs(fs, t / "r", std::make_shared<const filter::FileFilter>(std::move(*f)));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(names_of_folders(*s), (std::vector<std::string>{"r", "a", "deep", "b", "c"}));
  EXPECT_EQ(names_of_files(*s), (std::vector<std::string>{"y", "v"}));
  EXPECT_EQ(s->errors, (std::vector<std::string>{"failed to read " + (t / "r/a/deep").string() + ": permission denied",
                                                 "failed to read " + (t / "r/b").string() + ": permission denied"}));
  EXPECT_EQ(s->folders_listed, 3u);
  EXPECT_EQ(s->folders_filtered, 1u);
  EXPECT_EQ(s->folders[0].total_size, 2u);
}

TEST(Scan, DepthLimitPrunesBelowIt) {
  TempDir t;
  t.write("r/top", "");
  t.write("r/a/mid", "");
  t.write("r/a/b/low", "");
  filter::FileFilterConfig one;
  one.max_depth = 1;
  EXPECT_EQ(names_of_files(scan(t / "r", one)), (std::vector<std::string>{"top"}));
  filter::FileFilterConfig two;
  two.max_depth = 2;
  EXPECT_EQ(names_of_files(scan(t / "r", two)), (std::vector<std::string>{"top", "mid"}));
}

// Runs `f` on a thread whose stack is only `bytes` long.
void on_small_stack(size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Scan, TenThousandLevelsDeepNeedsNoDeepStack) {
  constexpr size_t kDepth = 10'000;
  base::IoResult<ScannedSide> s = base::io_error(base::IoErrorKind::Other, "not run");
  // Far less than ten thousand nested calls would take, sanitizers included.
  on_small_stack(512 * 1024, [&] {
    s = scan_root_vfs(std::make_shared<testing::ChainFs>(kDepth), "/", filter::FileFilter::shared_empty());
  });
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->folders.size(), kDepth + 1);
  EXPECT_EQ(s->files.size(), kDepth);
  EXPECT_EQ(s->folders[0].total_size, kDepth);
  EXPECT_EQ(s->folders[kDepth / 2].total_size, kDepth / 2);
  EXPECT_EQ(s->folders.back().parent, FolderId{uint32_t(kDepth - 1)});
  EXPECT_TRUE(s->errors.empty());
}

std::map<std::string, std::string> b3sum_of(const TempDir& t, const std::string& rel_root) {
  std::map<std::string, std::string> out;
  std::string cmd = "cd '" + (t / rel_root).string() + "' && find . -type f -print0 | xargs -0 b3sum";
  FILE* p = popen(cmd.c_str(), "r");
  char line[8192];
  while (p && fgets(line, sizeof line, p)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    out[l.substr(66 + 2)] = l.substr(0, 64);  // "<hex>  ./path"
  }
  if (p) pclose(p);
  return out;
}

TEST(Hash, DigestsEqualB3sumAndFailuresAreReported) {
  TempDir t;
  t.write("r/empty", "");
  t.write("r/small", "hello");
  std::string big(3 * 131072 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1000);
  t.write("r/sub/big", big);
  t.write("r/sub/exact", std::string(131072, 'x'));
  t.write("r/locked", "secret");
  auto fs = std::make_shared<FaultyFs>();
  fs->unopenable_files = {t / "r/locked"};
  auto s = scan(fs, t / "r");
  hash_files(s);
  auto want = b3sum_of(t, "r");
  ASSERT_EQ(want.size(), 5u);
  size_t hashed = 0;
  for (size_t i = 0; i < s.files.size(); ++i) {
    auto rel = s.paths[i].lexically_relative(t / "r").string();
    if (rel == "locked") {
      EXPECT_FALSE(s.files[i].digest.has_value());
      continue;
    }
    ASSERT_TRUE(s.files[i].digest.has_value()) << rel;
    EXPECT_EQ(base::to_hex(*s.files[i].digest), want[rel]) << rel;
    ++hashed;
  }
  EXPECT_EQ(hashed, 4u);
  ASSERT_EQ(s.unreadable.size(), 1u);
  EXPECT_EQ(s.paths[s.unreadable[0].index()], t / "r/locked");
  EXPECT_EQ(s.errors,
            (std::vector<std::string>{"failed to hash " + (t / "r/locked").string() + ": permission denied"}));
}

TEST(Hash, SpecialFilesAreListedButNeverRead) {
  TempDir t;
  t.write("r/plain", "p");
  ASSERT_EQ(mkfifo((t / "r/pipe").c_str(), 0600), 0);
  auto s = scan(t / "r");
  EXPECT_EQ(names_of_files(s), (std::vector<std::string>{"pipe", "plain"}));
  hash_files(s);  // would block forever if the pipe were opened for reading
  EXPECT_FALSE(s.files[0].digest.has_value());
  EXPECT_TRUE(s.files[1].digest.has_value());
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_TRUE(s.errors[0].starts_with("failed to hash " + (t / "r/pipe").string() + ": ")) << s.errors[0];
}

TEST(Scan, FactsComeFromTheProvidersMetadata) {
  vfs::VfsMetadata m;
  m.size = 42;
  m.modified = vfs::SystemTime{} + std::chrono::seconds(100);
  m.executable = true;
  m.through_link = true;
  m.link_target = vfs::Path("t");
  m.identity = vfs::FileIdentity{vfs::FileIdentity::Inode{1, 2}};
  auto f = file_stat(FileId{3}, FolderId{1}, "n", m);
  EXPECT_EQ(f.link_state, model::LinkState::Followed);
  EXPECT_EQ(f.created, f.modified) << "no creation time: the modification time stands in";
  EXPECT_EQ(f.modified.secs, 100);
  EXPECT_EQ(f.size, 42u);
  EXPECT_TRUE(f.executable);
  EXPECT_EQ(f.link_target, vfs::Path("t"));
  EXPECT_FALSE(f.digest.has_value());
  m.kind = vfs::EntryKind::Link;
  m.modified.reset();
  auto l = file_stat(FileId{0}, FolderId{0}, "l", m);
  EXPECT_EQ(l.link_state, model::LinkState::Link);
  EXPECT_EQ(l.created, model::Timestamp{});
}

TEST(Scan, IntoSessionSideMovesTheTables) {
  TempDir t;
  t.write("r/a/x", "1");
  auto s = scan(t / "r");
  auto side = std::move(s).into_session_side();
  EXPECT_EQ(side.folders.size(), 2u);
  EXPECT_EQ(side.files.size(), 1u);
  EXPECT_EQ(side.root, FolderId{0});
  EXPECT_TRUE(side.regions.empty());
}


// ---- Walking by folder descriptors

// Every fact a scan gives, as text, so that two scans compare whole.
template <class Ids>
std::string ids(const Ids& list) {
  std::string out;
  for (auto id : list) out += fmt::format("{},", id.index());
  return out;
}

std::string describe(const ScannedSide& s) {
  std::string out;
  auto stamp = [](const model::Timestamp& t) { return fmt::format("{}.{}", t.secs, t.nanos); };
  for (const auto& d : s.folders)
    out += fmt::format("folder {} {} parent {} link {} via {} inc {} {}-{} size {} files {} folders {}\n",
                       d.id.index(), d.name_bytes(), d.parent ? int64_t(d.parent->index()) : -1,
                       d.link_target ? d.link_target->string() : "-", d.via_link, d.incomplete, stamp(d.created),
                       stamp(d.modified), d.total_size.value_or(~0ull), ids(d.files), ids(d.folders));
  for (const auto& f : s.files) {
    std::string identity = "-";
    if (f.identity)
      if (auto* i = std::get_if<vfs::FileIdentity::Inode>(&f.identity->value))
        identity = fmt::format("{}:{}", i->device, i->inode);
    out += fmt::format("file {} {} parent {} size {} link {} exists {} {}-{} id {} x {} state {} digest {}\n",
                       f.id.index(), f.name_bytes(), f.parent->index(), f.size.value_or(~0ull),
                       f.link_target ? f.link_target->string() : "-",
                       f.target_exists ? int(*f.target_exists) : -1, stamp(f.created), stamp(f.modified), identity,
                       f.executable, int(f.link_state), f.digest ? base::to_hex(*f.digest) : "-");
  }
  for (const auto& p : s.paths.all()) out += "path " + p.string() + "\n";
  for (const auto& f : s.filtered)
    out += fmt::format("filtered {} | {}\n", fmt::join(f.files, ","), fmt::join(f.folders, ","));
  for (const auto& e : s.errors) out += "error " + e + "\n";
  for (auto id : s.unreadable) out += fmt::format("unreadable {}\n", id.index());
  out += fmt::format("counters {} {} {}\n", s.files_filtered, s.folders_filtered, s.folders_listed);
  return out;
}

ScannedSide scan_hashing(const vfs::SharedVfs& fs, const vfs::Path& root, const filter::FileFilterConfig& c,
                         bool hash_small) {
  auto f = filter::FileFilter::compile(c);
  EXPECT_TRUE(f.has_value());
  auto side = scan_root_vfs(fs, root, std::make_shared<const filter::FileFilter>(std::move(*f)), nullptr, hash_small);
  EXPECT_TRUE(side.has_value()) << (side ? "" : side.error().message);
  hash_files(*side);
  return std::move(*side);
}

// A tree with a bit of everything a walk meets.
void write_mixed_tree(const TempDir& t) {
  t.write("r/a/b/c/deep.txt", "deep");
  t.write("r/a/empty", "");
  t.write("r/a/small", "hello");
  t.write("r/a/skip.tmp", "left out by the filter");
  t.write("r/a/.quibc-part-1-1", "a copy in progress");
  std::string big(1536 * 1024 + 3, '\0');  // above what is read while listing
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 4096);
  t.write("r/big", big);
  t.write("r/exact", std::string(1 << 20, 'x'));  // the largest read while listing
  t.write("r/B", "upper case first");
  t.write("r/bad\xff" "name", "not UTF-8");
  t.write("r/pruned/inside", "never listed");
  t.write("outside/o", "outside the root");
  ASSERT_EQ(chmod((t / "r/a/small").c_str(), 0755), 0);
  ASSERT_EQ(symlink("small", (t / "r/a/to_file").c_str()), 0);
  ASSERT_EQ(symlink("../../outside", (t / "r/a/b/out").c_str()), 0);
  ASSERT_EQ(symlink("../..", (t / "r/a/b/loop").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (t / "r/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((t / "r/a/pipe").c_str(), 0600), 0);
}

// The local disk's walk (folders opened relative to the start, small files
// hashed as they are listed) gives exactly what listing every folder by its
// path and hashing afterwards gives, links followed or not. The walk lists
// most entries without a path; the scan's paths are still the listing's,
// byte for byte, below a folder whose name is not UTF-8 and from a root
// written with a final separator.
TEST(Walk, DescriptorWalkGivesWhatListingByPathGives) {
  TempDir t;
  write_mixed_tree(t);
  t.write("r/odd\xfe" "dir/inner", "below a name that is not UTF-8");
  for (bool follow : {false, true}) {
    for (const vfs::Path& root : {t / "r", vfs::Path((t / "r").native() + "/")}) {
      filter::FileFilterConfig c;
      c.follow_links = follow;
      c.exclude = {"*.tmp"};
      c.exclude_folders = {"pruned"};
      auto by_path = scan_hashing(std::make_shared<FaultyFs>(follow), root, c, false);
      auto by_walk = scan_hashing(std::make_shared<vfs::LocalFs>(follow), root, c, true);
      EXPECT_EQ(describe(by_walk), describe(by_path)) << "follow " << follow << " root " << root;
      const auto paths = by_walk.paths.all();
      EXPECT_NE(std::find(paths.begin(), paths.end(), vfs::Path((t / "r").native() + "/odd\xfe" "dir/inner")),
                paths.end());
    }
  }
  // Plain files are hashed during the listing, small ones on the listing's threads and larger ones on the pool
  // beside it; the rest wait for hash_files.
  auto f = filter::FileFilter::compile({});
  auto s = scan_root_vfs(vfs::LocalFs::arc(), t / "r", std::make_shared<const filter::FileFilter>(std::move(*f)),
                         nullptr, true);
  ASSERT_TRUE(s.has_value());
  std::vector<std::string> hashed;
  for (const auto& file : s->files)
    if (file.digest) hashed.push_back(file.name);
  EXPECT_EQ(hashed, (std::vector<std::string>{"B", "bad\xEF\xBF\xBDname", "big", "exact", "empty", "skip.tmp", "small",
                                              "deep.txt", "inner", "inside"}));
}

// A scan as scan_root_vfs makes it, its tree numbered on the pool or, as
// the walk that lists as it goes numbers it, on one thread.
ScannedSide scan_numbered(const vfs::SharedVfs& fs, const vfs::Path& root, const filter::FileFilterConfig& c,
                          bool hash_small, bool serially) {
  auto f = filter::FileFilter::compile(c);
  EXPECT_TRUE(f.has_value());
  auto meta = fs->metadata(root);
  EXPECT_TRUE(meta.has_value());
  ScannedSide side;
  side.folders.push_back(folder_stat(FolderId{0}, std::nullopt, "r", *meta));
  side.filtered.emplace_back();
  side.paths = FilePaths(root);
  side.vfs = fs;
  FilterCtx ctx{.vfs = fs,
                .filter = std::make_shared<const filter::FileFilter>(std::move(*f)),
                .hash_small = hash_small,
                .number_serially = serially};
  scan_folder(side, FolderId{0}, root, std::string(), 0, ctx);
  side.files_filtered = ctx.counters.files_filtered;
  side.folders_filtered = ctx.counters.folders_filtered;
  side.folders_listed = ctx.counters.folders_listed;
  return side;
}

// Numbering a listed tree on the pool gives byte for byte what numbering it
// on one thread gives: ids, records, paths, totals, filtered names, problems
// and counters. The tree has folders whose files span several chunks of the
// file table, with some files filtered out and with none, folders with no
// file, folders whose every file is filtered out, pruned and unreadable
// folders, links, and names out of byte order.
TEST(Walk, NumberingOnThePoolGivesWhatOneThreadGives) {
  TempDir t;
  write_mixed_tree(t);
  for (int i = 0; i < 2600; ++i) t.write(fmt::format("r/wide/f{}", (i * 7919) % 2600), std::to_string(i));
  for (int i = 0; i < 1500; ++i) t.write(fmt::format("r/whole/h{}", i), std::to_string(i));
  for (int d = 0; d < 30; ++d) {
    for (int i = 0; i < d * 11 % 40; ++i) t.write(fmt::format("r/many/d{:02}/g{}", d, i), std::string(i, 'g'));
    for (int i = 0; i < d % 3; ++i) t.write(fmt::format("r/many/d{:02}/sub/only{}.tmp", d, i), "x");
    t.mkdir(fmt::format("r/many/d{:02}/empty", d));
  }
  // A small tree whose first folders cannot be listed.
  for (const char* rel : {"s/a/deep/x", "s/a/y", "s/b/z", "s/c/v"}) t.write(rel, "1");
  auto faulty = std::make_shared<FaultyFs>();
  faulty->unreadable_dirs = {t / "r/many/d07", t / "r/many/d20/sub", t / "s/a/deep", t / "s/b"};
  faulty->broken_entries = {t / "r/many/d03/g2"};
  for (bool follow : {false, true}) {
    filter::FileFilterConfig c;
    c.follow_links = follow;
    c.exclude = {"*.tmp", "f1?"};
    c.exclude_folders = {"pruned", "d1?"};
    for (const auto& [fs, hash_small] : {std::pair<vfs::SharedVfs, bool>{std::make_shared<vfs::LocalFs>(follow), true},
                                         std::pair<vfs::SharedVfs, bool>{faulty, false}}) {
      for (const char* root : {"r", "s"}) {
        auto serial = scan_numbered(fs, t / root, c, hash_small, true);
        auto pooled = scan_numbered(fs, t / root, c, hash_small, false);
        if (root[0] == 'r') {
          ASSERT_GT(serial.files.size(), 2 * base::ChunkedTable<model::FileStat>::kChunk);
        }
        EXPECT_EQ(describe(pooled), describe(serial)) << root << " follow " << follow << " " << fs->debug_text();
      }
    }
  }
}

// Forwards to the local disk, whose walk it wraps: once the start is listed,
// `r/sub` becomes a link to a folder outside the root.
class SwappingFs final : public FaultyFs {
 public:
  explicit SwappingFs(vfs::Path root, vfs::Path away) : root_(std::move(root)), away_(std::move(away)) {}
  std::unique_ptr<vfs::FolderWalk> walk(const vfs::Path& start) const override {
    struct Swapping final : vfs::FolderWalk {
      std::unique_ptr<vfs::FolderWalk> inner;
      const SwappingFs* fs;
      bool swapped = false;
      base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> read_dir(const vfs::Path& path, std::string_view rel,
                                                                         bool via_link,
                                                                         vfs::ListingVisitor* visitor) override {
        auto out = inner->read_dir(path, rel, via_link, visitor);
        if (!std::exchange(swapped, true)) {
          EXPECT_EQ(::rename((fs->root_ / "sub").c_str(), fs->away_.c_str()), 0);
          EXPECT_EQ(::symlink("../outside", (fs->root_ / "sub").c_str()), 0);
        }
        return out;
      }
    };
    auto w = std::make_unique<Swapping>();
    w->inner = local_.walk(start);
    w->fs = this;
    return w;
  }

 private:
  vfs::LocalFs local_;
  vfs::Path root_, away_;
};

// The walk opens each folder relative to the start without following a link
// it did not list as followed: a folder swapped for a link between its
// parent's listing and its own is not entered, so nothing outside the root
// is listed or read. (Opening by path would list "secret" here.)
TEST(Walk, AFolderSwappedForALinkMidWalkIsNotEntered) {
  TempDir t;
  t.write("r/sub/mine", "1");
  t.write("r/top", "2");
  t.write("outside/secret", "must not be read");
  auto fs = std::make_shared<SwappingFs>(t / "r", t / "moved");
  auto s = scan_hashing(fs, t / "r", {}, true);
  EXPECT_EQ(names_of_folders(s), (std::vector<std::string>{"r", "sub"}));
  EXPECT_EQ(names_of_files(s), (std::vector<std::string>{"top"}));
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_TRUE(s.errors[0].starts_with("failed to read " + (t / "r/sub").string() + ": ")) << s.errors[0];
  EXPECT_TRUE(s.folders[1].incomplete);
}

// Too few descriptors for every thread at once: opens wait for one to come
// free instead of failing, and the results are the same. A small file the
// walk could not open is hashed after the listing instead.
TEST(Walk, RunningOutOfDescriptorsEndsInTheSameResults) {
  TempDir t;
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 15; ++f) t.write(fmt::format("r/d{}/s{}/f{}", d, d % 3, f), std::string(f * 100, 'a' + d % 26));
  // Both ways a file gets hashed run before the limit, and must agree. This
  // also matters to the sanitizer build: UBSan's vptr check opens a pipe the
  // first time it meets a type, and with no descriptor left it reports a
  // false "invalid vptr". Only types met here are met under the limit.
  auto want = describe(scan_hashing(vfs::LocalFs::arc(), t / "r", {}, false));
  ASSERT_EQ(describe(scan_hashing(vfs::LocalFs::arc(), t / "r", {}, true)), want);
  // The limit in the rulings, and one that leaves only three free.
  for (rlim_t limit : {rlim_t{64}, rlim_t{0}}) {
    std::string got;
    {
      testing::DescriptorLimit few(limit);
      ASSERT_TRUE(few.ok());
      got = describe(scan_hashing(vfs::LocalFs::arc(), t / "r", {}, true));
    }
    EXPECT_EQ(got, want) << "limit " << limit;
  }
}

// Deeper on disk than a path may be long (forty names of 200 bytes), scanned
// with 64 descriptors: the walk keeps a bounded number of folders open and
// reaches deep ones from anchors on the way, so every level is listed and
// every file read. (The provider's tests walk ten thousand levels.)
TEST(Walk, DeeperThanAPathOnDiskWithABoundedNumberOfDescriptors) {
  constexpr int kDepth = 40;
  const std::string name(200, 'd');
  TempDir t;
  t.mkdir("r");
  std::map<int, std::string> contents;  // by level
  for (int level = 0; level <= kDepth; level += 10) contents[level] = fmt::format("level {}", level);
  ASSERT_TRUE(testing::make_folder_chain(t / "r", kDepth, contents, name));
  std::optional<ScannedSide> s;
  {
    testing::DescriptorLimit few(64);
    ASSERT_TRUE(few.ok());
    s = scan_hashing(vfs::LocalFs::arc(), t / "r", {}, true);
  }
  testing::remove_folder_chain(t / "r", name);
  EXPECT_TRUE(s->errors.empty()) << (s->errors.empty() ? "" : s->errors[0]);
  EXPECT_EQ(s->folders.size(), size_t(kDepth) + 1);
  ASSERT_EQ(s->files.size(), contents.size());
  size_t i = 0;
  for (const auto& [level, text] : contents) {
    const auto& f = s->files[i++];
    EXPECT_EQ(f.parent, FolderId{uint32_t(level)});
    ASSERT_TRUE(f.digest.has_value()) << level;
    EXPECT_EQ(*f.digest, base::blake3(text)) << level;
  }
}

}  // namespace
}  // namespace quibra::core::scan
