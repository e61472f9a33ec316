// Archives and repositories made to hurt a reader: each is refused or shown
// in part with a message, never a crash, a hang or gigabytes of memory.
#include <git2.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "core/vfs/git_fs.h"
#include "core/vfs/git_test_repo.h"
#include "core/vfs/test_peak_memory.h"
#include "core/vfs/test_zip_writer.h"
#include "core/vfs/zip_fs.h"

namespace quibra::core::vfs {
namespace {

using testing::git_init;
using testing::run_in;
using testing::TempDir;
using testing::ZipItem;
using testing::ZipWriter;
namespace fs = std::filesystem;

std::vector<std::string> listing_errors(const Vfs& v, const Path& folder) {
  std::vector<std::string> out;
  auto entries = v.read_dir(folder);
  EXPECT_TRUE(entries.has_value());
  if (!entries) return out;
  for (auto& e : *entries)
    if (!e) out.push_back(e.error().message);
  return out;
}

std::vector<std::string> listing_names(const Vfs& v, const Path& folder) {
  std::vector<std::string> out;
  auto entries = v.read_dir(folder);
  if (!entries) return out;
  for (auto& e : *entries)
    if (e) out.push_back(e->name + (e->metadata.kind == EntryKind::Folder ? "/" : ""));
  return out;
}

class ZipHostile : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path write(std::string_view name, const std::string& bytes) { return tmp.write(name, bytes); }
  std::shared_ptr<zip::ZipFs> open_ok(const fs::path& p) {
    auto z = zip::ZipFs::open_file(p);
    EXPECT_TRUE(z.has_value()) << (z ? "" : z.error().message);
    return z ? *z : nullptr;
  }
};

// Members that cannot be shown are each named where the root is listed.
// The later of two members of one name is shown, and a file hides what is
// recorded below its name.
TEST_F(ZipHostile, DroppedMembersAreEachNamed) {
  std::string deep;
  for (int i = 0; i < 2100; ++i) deep += "d/";
  auto p = write("n.zip", testing::make_zip({
                              {.name = "../evil", .data = "1"},
                              {.name = ".", .data = "2"},
                              {.name = "x", .data = "3"},
                              {.name = "x/y", .data = "4"},
                              {.name = "dup", .data = "old"},
                              {.name = "dup", .data = "new"},
                              {.name = deep + "f", .data = "5"},
                              {.name = "ok", .data = "6"},
                          }));
  auto z = open_ok(p);
  ASSERT_TRUE(z);
  const std::string a = p.string();
  EXPECT_EQ(listing_errors(*z, "/"),
            (std::vector<std::string>{
                "../evil in " + a + ": its name leads outside the archive; it is not shown",
                ". in " + a + ": its name holds no usable path; it is not shown",
                deep.substr(0, 120) + "… (4201 bytes) in " + a + ": its path is longer than 4096 bytes; it is not shown",
                "x/y in " + a + ": x is a file, not a folder; it is not shown",
                "dup in " + a + ": a later member of the same name is shown instead; it is not shown",
            }));
  EXPECT_EQ(listing_names(*z, "/"), (std::vector<std::string>{"dup", "ok", "x"}));
  auto dup = z->open_content("/dup");
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->bytes.as_bytes(), "new");
}

// 60,000 records naming one member's data would each inflate it again.
TEST_F(ZipHostile, OverlappingMembersRefuseTheArchive) {
  ZipWriter w;
  size_t first = w.add({.name = "big", .data = std::string(1 << 16, 'z'), .deflate = true});
  for (int i = 0; i < 60'000; ++i) w.repeat(first, fmt::format("copy{}", i));
  auto p = write("bomb.zip", w.finish());
  auto z = zip::ZipFs::open_file(p);
  ASSERT_FALSE(z.has_value());
  EXPECT_EQ(z.error().message, p.string() + ": invalid Zip archive: members big and copy0 overlap");
}

// Archives inside archives multiply deflate's ratio at every level: the
// outermost one's budget bounds them all, and a member read past it fails.
TEST_F(ZipHostile, NestedArchivesShareOneInflationBudget) {
  const std::string zeros(8 << 20, '\0');
  const std::string packed = testing::raw_deflate(zeros);
  ZipWriter inner;
  for (int i = 0; i < 24; ++i) inner.add({.name = fmt::format("m{}", i), .data = zeros, .deflate = true});
  auto outer = write("outer.zip", testing::make_zip({{.name = "inner.zip", .data = inner.finish(), .deflate = true}}));
  ASSERT_LT(fs::file_size(outer), 64u << 10);
  auto z = open_ok(outer);
  ASSERT_TRUE(z);
  auto nested = zip::ZipFs::open_entry(z, "/inner.zip");
  ASSERT_TRUE(nested.has_value()) << nested.error().message;
  uint64_t inflated = 0;
  std::vector<std::string> failures;
  for (int i = 0; i < 24; ++i) {
    auto s = (*nested)->open_read(Path(fmt::format("/m{}", i)));
    ASSERT_TRUE(s.has_value());
    auto all = read_to_end(**s);
    if (all) {
      inflated += all->size();
    } else {
      failures.push_back(all.error().message);
    }
  }
  EXPECT_LE(inflated, zip::kInflateFloor);
  ASSERT_FALSE(failures.empty());
  EXPECT_NE(failures[0].find(": reading it would inflate more than the 67108864 bytes its archive may expand to"),
            std::string::npos)
      << failures[0];
}

// One read of a member deep inside archives may not pass the outermost
// archive's allowance either, whatever was read before it.
TEST_F(ZipHostile, OneReadOfANestedBombFails) {
  ZipWriter inner;
  inner.add({.name = "bomb", .data = std::string(zip::kInflateFloor + (8 << 20), '\0'), .deflate = true});
  auto outer = write("outer.zip", testing::make_zip({{.name = "inner.zip", .data = inner.finish(), .deflate = true}}));
  ASSERT_LT(fs::file_size(outer), 64u << 10);
  auto z = open_ok(outer);
  ASSERT_TRUE(z);
  auto nested = zip::ZipFs::open_entry(z, "/inner.zip");
  ASSERT_TRUE(nested.has_value()) << nested.error().message;
  const std::string refused = ": reading it would inflate more than the 67108864 bytes its archive may expand to";
  auto s = (*nested)->open_read("/bomb");
  ASSERT_TRUE(s.has_value());
  auto streamed = read_to_end(**s);
  ASSERT_FALSE(streamed);
  EXPECT_NE(streamed.error().message.find(refused), std::string::npos) << streamed.error().message;
  auto whole = (*nested)->open_content("/bomb");
  ASSERT_FALSE(whole);
  EXPECT_NE(whole.error().message.find(refused), std::string::npos) << whole.error().message;
}

// The allowance is per read: a long session over a small archive reads its
// members as often as it reloads and opens them.
TEST_F(ZipHostile, ReadsAfterReloadsNeverRunOutOfAllowance) {
  const std::string big(1 << 20, 'a');
  std::array<std::string, 2> bytes;
  for (size_t i = 0; i < 2; ++i)
    bytes[i] = testing::make_zip({{.name = "big", .data = big, .deflate = true}, {.name = "n", .data = std::string(i + 1, 'n')}});
  const fs::path p = write("small.zip", bytes[0]);
  ASSERT_LT(fs::file_size(p), 64u << 10);
  auto z = open_ok(p);
  ASSERT_TRUE(z);
  constexpr int kRounds = 500;
  static_assert(uint64_t(kRounds) * (1 << 20) > 4 * zip::kInflateFloor);
  for (int i = 0; i < kRounds; ++i) {
    write("small.zip", bytes[size_t(i + 1) % 2]);
    auto reloaded = z->reload();
    ASSERT_TRUE(reloaded) << i << ": " << reloaded.error().message;
    ASSERT_TRUE(reloaded->has_value()) << i;
    if (i % 2 == 0) {
      auto s = z->open_read("/big");
      ASSERT_TRUE(s) << i << ": " << s.error().message;
      auto all = read_to_end(**s);
      ASSERT_TRUE(all) << i << ": " << all.error().message;
      ASSERT_EQ(all->size(), big.size()) << i;
    } else {
      auto c = z->open_content("/big");
      ASSERT_TRUE(c) << i << ": " << c.error().message;
      ASSERT_EQ(c->bytes.len(), big.size()) << i;
    }
  }
}

// A link's target is read whole: a huge one is an unreadable link.
TEST_F(ZipHostile, LongLinkTargetsAreRefused) {
  auto p = write("l.zip", testing::make_zip({
                              {.name = "long", .data = std::string(1 << 20, 'a'), .deflate = true, .unix_mode = 0120777},
                              {.name = "short", .data = "target", .unix_mode = 0120777},
                          }));
  auto z = open_ok(p);
  ASSERT_TRUE(z);
  testing::reset_peak_memory();
  auto before = testing::current_memory_bytes();
  auto m = z->metadata("/long");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, EntryKind::Link);
  EXPECT_FALSE(m->link_target.has_value());
  auto read = z->open_read("/long");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "long in " + p.string() + ": the link's target is longer than 4096 bytes");
  EXPECT_LT(testing::peak_memory_bytes() - before, 512u << 10);
  EXPECT_EQ(z->read_link("/short").value(), Path("target"));
}

// One member 20,000 folders deep (a 40 KB archive) once cost gigabytes.
TEST_F(ZipHostile, AMemberTwentyThousandFoldersDeepIsLeftOut) {
  std::string deep;
  for (int i = 0; i < 20'000; ++i) deep += "a/";
  auto p = write("deep.zip", testing::make_zip({{.name = deep + "f", .data = "x"}, {.name = "g", .data = "y"}}));
  testing::reset_peak_memory();
  auto before = testing::current_memory_bytes();
  auto z = open_ok(p);
  ASSERT_TRUE(z);
  EXPECT_EQ(listing_names(*z, "/"), (std::vector<std::string>{"g"}));
  EXPECT_EQ(listing_errors(*z, "/").size(), 1u);
  EXPECT_LT(testing::peak_memory_bytes() - before, 32u << 20);
}

// A large archive is mapped; one replaced by a shorter file while it is
// read (`cp new.zip old.zip`) once ended the program with SIGBUS.
TEST_F(ZipHostile, AnArchiveCutShortWhileReadFailsCleanly) {
  std::string big(9 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 24);
  auto p = write("big.zip", testing::make_zip({{.name = "big", .data = big}, {.name = "small", .data = "s"}}));
  auto z = open_ok(p);
  ASSERT_TRUE(z);
  fs::resize_file(p, 4096);
  auto s = z->open_read("/big");
  ASSERT_TRUE(s.has_value());
  auto all = read_to_end(**s);
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().message, "big in " + p.string() + ": the archive was cut short while it was read");
  auto c = z->open_content("/big");
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message, "big in " + p.string() + ": the archive was cut short while it was read");
}

// ---- Repositories

class GitHostile : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path repo;
  void SetUp() override {
    repo = git_init(tmp);
    run_in(repo, "echo one > a.txt && git add a.txt && git commit -q -m one");
  }
  git_repository* open_raw() {
    git_repository* r = nullptr;
    EXPECT_EQ(git_repository_open(&r, repo.c_str()), 0);
    return r;
  }
};

// An index holding "/abs.txt" or "a//b" made a folder that holds itself.
TEST_F(GitHostile, IndexPathsThatAreNotUsableAreLeftOutByName) {
  const std::vector<std::string> bad = {"/abs.txt", "/", "//", "a//b.txt", "a///b", "/a/b", "c/./d", "e/../f"};
  // The library refuses none of them when the entries are added by hand.
  git_repository* r = open_raw();
  git_index* index = nullptr;
  ASSERT_EQ(git_repository_index(&index, r), 0);
  git_oid blob;
  ASSERT_EQ(git_blob_create_from_buffer(&blob, r, "x", 1), 0);
  std::vector<std::string> added;
  for (const auto& path : bad) {
    git_index_entry e{};
    e.mode = 0100644;
    e.id = blob;
    e.path = path.c_str();
    if (git_index_add(index, &e) == 0) added.push_back(path);
  }
  ASSERT_EQ(git_index_write(index), 0);
  git_index_free(index);
  git_repository_free(r);

  auto g = git::GitFs::open(repo, "index");
  ASSERT_TRUE(g.has_value()) << g.error().message;
  // The library keeps some of them as they are and merges others on writing.
  ASSERT_GE(added.size(), 4u);
  auto errors = listing_errors(**g, "/");
  for (const char* path : {"/abs.txt", "a//b.txt", "a///b", "/a/b"})
    EXPECT_NE(std::find(errors.begin(), errors.end(),
                        std::string(path) + " in " + repo.string() + "@index: its path is unusable; it is not shown"),
              errors.end())
        << path;
  EXPECT_EQ(listing_names(**g, "/"), (std::vector<std::string>{"a.txt"}));
}

// Seven trees of ten entries each, 600 bytes of objects, name ten million files.
TEST_F(GitHostile, ATreeBombEndsAtTheEntryBudget) {
  git_repository* r = open_raw();
  git_oid id;
  ASSERT_EQ(git_blob_create_from_buffer(&id, r, "x", 1), 0);
  git_filemode_t mode = GIT_FILEMODE_BLOB;
  for (int level = 0; level < 7; ++level) {
    git_treebuilder* b = nullptr;
    ASSERT_EQ(git_treebuilder_new(&b, r, nullptr), 0);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(git_treebuilder_insert(nullptr, b, std::to_string(i).c_str(), &id, mode), 0);
    ASSERT_EQ(git_treebuilder_write(&id, b), 0);
    git_treebuilder_free(b);
    mode = GIT_FILEMODE_TREE;
  }
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &id);
  git_repository_free(r);
  auto g = git::GitFs::open(repo, hex);
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().message, fmt::format("revision {}@{} holds more than 5000000 entries", repo.string(), hex));
}

// The trees of a revision are read side by side; one of them missing, deep
// among many, refuses the revision with the library's reason, on whichever
// thread found it.
TEST_F(GitHostile, AMissingTreeAmongManyRefusesTheRevision) {
  run_in(repo, "for i in $(seq 40); do mkdir -p d$i/s$i && echo $i > d$i/s$i/f; done && git add -A && "
               "git commit -q -m many");
  std::string tree = run_in(repo, "git rev-parse HEAD:d27/s27");
  tree.pop_back();
  fs::path loose = repo / ".git/objects" / tree.substr(0, 2) / tree.substr(2);
  ASSERT_TRUE(fs::remove(loose));
  auto g = git::GitFs::open(repo, "HEAD");
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().kind, base::IoErrorKind::InvalidData);
  EXPECT_TRUE(g.error().message.starts_with(repo.string() + "@HEAD: ")) << g.error().message;
  EXPECT_NE(g.error().message.find(tree), std::string::npos) << g.error().message;
  // The revision before it does not name that tree.
  EXPECT_TRUE(git::GitFs::open(repo, "HEAD~1").has_value());
}

// A pipe where the library expects a file would hold the open forever.
TEST_F(GitHostile, PipesInTheGitFolderRefuseTheRepository) {
  run_in(repo, "git config include.path included && git config core.attributesfile attrs");
  std::string object = run_in(repo, "git rev-parse HEAD:a.txt");
  object.pop_back();
  const std::vector<std::string> places = {
      "config", "packed-refs", "index", "objects/info/alternates", "info/attributes", "refs/heads/pipe",
      "included", "attrs", "objects/" + object.substr(0, 2) + "/" + object.substr(2),
  };
  for (const auto& place : places) {
    TempDir other;
    fs::path copy = other / "repo";
    fs::copy(repo, copy, fs::copy_options::recursive);
    fs::path at = copy / ".git" / place;
    fs::create_directories(at.parent_path());
    fs::remove(at);
    ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << place;
    auto g = git::GitFs::open(copy, "HEAD");
    ASSERT_FALSE(g.has_value()) << place;
    EXPECT_EQ(g.error().message, copy.string() + ": " + at.string() + " is not a regular file; the repository is not opened")
        << place;
  }
}

// The same for what the library reads outside the git folder: an alternate
// object store's own alternates file, and the user's configuration files.
TEST_F(GitHostile, PipesInAlternateStoresAndUserConfigurationRefuseTheRepository) {
  {
    TempDir other;
    fs::path copy = other / "repo", store = other / "store/objects";
    fs::copy(repo, copy, fs::copy_options::recursive);
    fs::create_directories(store / "info");
    std::ofstream(copy / ".git/objects/info/alternates") << "# shared\n" << store.native() << "\n";
    const fs::path fifo = store / "info/alternates";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto g = git::GitFs::open(copy, "HEAD");
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().message,
              copy.string() + ": " + fifo.string() + " is not a regular file; the repository is not opened");
    // Found by a path relative to the store that names it.
    std::ofstream(copy / ".git/objects/info/alternates", std::ios::trunc) << "../../../store/objects\n";
    g = git::GitFs::open(copy, "HEAD");
    ASSERT_FALSE(g.has_value());
    EXPECT_NE(g.error().message.find("store/objects/info/alternates is not a regular file"), std::string::npos)
        << g.error().message;
  }
  git_buf before = GIT_BUF_INIT;
  ASSERT_EQ(git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, &before), 0);
  const std::string kept = before.ptr ? before.ptr : "";
  git_buf_dispose(&before);
  TempDir home;
  const fs::path fifo = home / ".gitconfig";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, home.path().c_str()), 0);
  auto g = git::GitFs::open(repo, "HEAD");
  ASSERT_EQ(git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, kept.c_str()), 0);
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().message, repo.string() + ": " + fifo.string() + " is not a regular file; the repository is not opened");
  EXPECT_TRUE(git::GitFs::open(repo, "HEAD").has_value());
}

// Shown, and unreadable with the object named, instead of vanishing.
TEST_F(GitHostile, AFileWhoseObjectIsCorruptStaysListed) {
  std::string object = run_in(repo, "git rev-parse HEAD:a.txt");
  object.pop_back();
  fs::path loose = repo / ".git/objects" / object.substr(0, 2) / object.substr(2);
  fs::permissions(loose, fs::perms::owner_all);
  std::ofstream(loose, std::ios::binary | std::ios::trunc) << "not a zlib stream";
  auto g = git::GitFs::open(repo, "HEAD");
  ASSERT_TRUE(g.has_value()) << g.error().message;
  EXPECT_EQ(listing_names(**g, "/"), (std::vector<std::string>{"a.txt"}));
  auto read = (*g)->open_read("/a.txt");
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().message.find("cannot read object " + object), std::string::npos) << read.error().message;
}

// Trees naming one entry twice, or names equal once repaired, show one of
// them and name the other; a link blob of a megabyte is an unreadable link.
TEST_F(GitHostile, TreesThatNameOneEntryTwiceAndHugeLinks) {
  git_repository* r = open_raw();
  git_oid one, two, big, tree;
  ASSERT_EQ(git_blob_create_from_buffer(&one, r, "1", 1), 0);
  ASSERT_EQ(git_blob_create_from_buffer(&two, r, "2", 1), 0);
  std::string target(1 << 20, 't');
  ASSERT_EQ(git_blob_create_from_buffer(&big, r, target.data(), target.size()), 0);
  git_treebuilder* b = nullptr;
  ASSERT_EQ(git_treebuilder_new(&b, r, nullptr), 0);
  ASSERT_EQ(git_treebuilder_insert(nullptr, b, "x\xff", &one, GIT_FILEMODE_BLOB), 0);
  ASSERT_EQ(git_treebuilder_insert(nullptr, b, "x\xfe", &two, GIT_FILEMODE_BLOB), 0);
  ASSERT_EQ(git_treebuilder_insert(nullptr, b, "link", &big, GIT_FILEMODE_LINK), 0);
  ASSERT_EQ(git_treebuilder_write(&tree, b), 0);
  git_treebuilder_free(b);
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &tree);
  git_repository_free(r);

  auto g = git::GitFs::open(repo, hex);
  ASSERT_TRUE(g.has_value()) << g.error().message;
  const std::string label = fmt::format("{}@{}", repo.string(), hex);
  EXPECT_EQ(listing_errors(**g, "/"),
            (std::vector<std::string>{"x\xEF\xBF\xBD in " + label + ": another entry of the same name is shown; it is not shown"}));
  auto link = (*g)->metadata("/link");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->kind, EntryKind::Link);
  EXPECT_FALSE(link->link_target.has_value());
  auto read = (*g)->read_link("/link");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "link in " + label + ": the link's target is longer than 4096 bytes");
}

// A blob was copied out of the library's buffer: a large one cost twice its size.
TEST_F(GitHostile, ABlobIsHeldOnceWhileRead) {
  constexpr size_t kSize = 48 << 20;
  {
    git_repository* r = open_raw();
    std::string zeros(kSize, '\0');
    git_oid blob, tree;
    ASSERT_EQ(git_blob_create_from_buffer(&blob, r, zeros.data(), zeros.size()), 0);
    git_treebuilder* b = nullptr;
    ASSERT_EQ(git_treebuilder_new(&b, r, nullptr), 0);
    ASSERT_EQ(git_treebuilder_insert(nullptr, b, "big", &blob, GIT_FILEMODE_BLOB), 0);
    ASSERT_EQ(git_treebuilder_write(&tree, b), 0);
    git_treebuilder_free(b);
    char hex[GIT_OID_HEXSZ + 1];
    git_oid_tostr(hex, sizeof hex, &tree);
    run_in(repo, std::string("git update-ref refs/heads/big $(echo big | git commit-tree ") + hex + ")");
    git_repository_free(r);
  }
  auto g = git::GitFs::open(repo, "big");
  ASSERT_TRUE(g.has_value()) << g.error().message;
  testing::reset_peak_memory();
  const uint64_t before = testing::current_memory_bytes();
  auto s = (*g)->open_read("/big");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  std::vector<std::byte> buf(1 << 16);
  uint64_t total = 0;
  for (;;) {
    auto n = (*s)->read(buf);
    ASSERT_TRUE(n.has_value());
    if (*n == 0) break;
    total += *n;
  }
  EXPECT_EQ(total, kSize);
  EXPECT_LT(testing::peak_memory_bytes() - before, kSize + kSize / 2);
}

}  // namespace
}  // namespace quibra::core::vfs
