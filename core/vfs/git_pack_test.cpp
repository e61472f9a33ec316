#include "core/vfs/git_pack.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/vfs/git_fs.h"
#include "core/vfs/git_test_repo.h"

namespace quibra::core::vfs::git {
namespace {

namespace fs = std::filesystem;
using testing::git_init;
using testing::run_in;
using testing::TempDir;

ObjectId id_of_hex(std::string_view hex) {
  ObjectId id{};
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return id;
}

// The sizes of `ids` asked all at once, as a folder's listing asks them.
std::vector<std::optional<uint64_t>> batch_sizes(const PackSizes& packs, const std::vector<ObjectId>& ids) {
  std::vector<const ObjectId*> ptrs;
  for (const ObjectId& id : ids) ptrs.push_back(&id);
  std::vector<std::optional<uint64_t>> out(ids.size());
  packs.sizes_of(ptrs, out);
  return out;
}

// Every blob of the repository with the size git gives it.
std::map<std::string, uint64_t> blob_sizes(const fs::path& repo) {
  std::istringstream in(run_in(repo, "git rev-list --objects --all | cut -d' ' -f1 | "
                                     "git cat-file --batch-check='%(objecttype) %(objectname) %(objectsize)'"));
  std::map<std::string, uint64_t> out;
  std::string type, hex;
  uint64_t size;
  while (in >> type >> hex >> size)
    if (type == "blob") out[hex] = size;
  return out;
}

// Many similar files, so that packing makes deltas (from the third round on
// every file changes); sizes from empty to past what one byte of a header holds.
void write_round(const TempDir& t, int round) {
  for (int i = 0; i < 40; ++i) {
    std::string body;
    for (int line = 0; line < i * 40; ++line) body += fmt::format("line {} of file {}\n", line, i);
    if (round >= 2 || i % 2 == round % 2) body += fmt::format("changed in round {}\n", round);
    t.write(fmt::format("repo/d{}/f{}.txt", i % 4, i), body);
  }
  t.write("repo/empty", "");
}

// Objects in two packs, one made with deltas that name their base by
// distance and one by id, and some left loose: every packed blob's size is
// git's, loose ones are left to the library, and a listing shows git's sizes.
TEST(GitPack, SizesFromPacksAreGitsSizes) {
  TempDir t;
  auto repo = git_init(t);
  for (int round = 0; round < 2; ++round) {
    write_round(t, round);
    run_in(repo, fmt::format("git add -A && git commit -qm r{}", round));
  }
  run_in(repo, "git gc -q");
  for (int round = 2; round < 4; ++round) {
    write_round(t, round);
    run_in(repo, fmt::format("git add -A && git commit -qm r{}", round));
  }
  run_in(repo, "git -c repack.usedeltabaseoffset=false repack -q -d");
  write_round(t, 4);
  run_in(repo, "git add -A && git commit -qm loose");
  // Deltas in both packs, or the test shows nothing about them.
  std::string verify = run_in(repo, "for p in .git/objects/pack/*.idx; do git verify-pack -v $p | "
                                    "grep -c 'chain length' || true; done");
  std::istringstream counts(verify);
  std::vector<int> deltas{std::istream_iterator<int>(counts), {}};
  EXPECT_EQ(deltas.size(), 2u) << verify;
  for (int d : deltas) EXPECT_GT(d, 0) << verify;

  PackSizes packs(repo / ".git" / "objects");
  EXPECT_EQ(packs.packs(), 2u);
  size_t packed = 0;
  std::string loose = run_in(repo, "find .git/objects -path '*/pack' -prune -o -type f -print | "
                                   "sed 's#.git/objects/##;s#/##'");
  std::vector<ObjectId> all;
  std::vector<std::optional<uint64_t>> singly;
  for (const auto& [hex, size] : blob_sizes(repo)) {
    auto got = packs.size_of(id_of_hex(hex));
    all.push_back(id_of_hex(hex));
    singly.push_back(got);
    if (loose.find(hex) != std::string::npos) {
      EXPECT_FALSE(got.has_value()) << hex;
      continue;
    }
    ++packed;
    ASSERT_TRUE(got.has_value()) << hex;
    EXPECT_EQ(*got, size) << hex;
  }
  EXPECT_GT(packed, 100u);
  // Asked together (objects of both packs and loose ones mixed), each answer
  // is the one asked alone.
  EXPECT_EQ(batch_sizes(packs, all), singly);

  auto g = GitFs::open(repo, "HEAD~1");
  ASSERT_TRUE(g.has_value()) << g.error().message;
  std::istringstream ls(run_in(repo, "git ls-tree -r -l HEAD~1"));
  std::string mode, type, hex, size, path;
  size_t files = 0;
  while (ls >> mode >> type >> hex >> size >> path) {
    auto m = (*g)->metadata("/" + path);
    ASSERT_TRUE(m.has_value()) << path;
    EXPECT_EQ(m->size, std::stoull(size)) << path;
    ++files;
  }
  EXPECT_EQ(files, 41u);
}

// A pack large enough that each first byte of an id holds many objects:
// every id is found with git's size wherever it falls in its range, and ids
// next to them that are not in the pack answer nothing.
TEST(GitPack, EveryIdOfALargePackIsFound) {
  TempDir t;
  auto repo = git_init(t);
  run_in(repo, "seq 20000 | awk '{b = \"blob \" $1 \"\\n\"; printf \"blob\\ndata %d\\n%s\\n\", length(b), b}' | "
               "git fast-import --quiet");
  std::istringstream in(run_in(repo, "git cat-file --batch-all-objects --batch-check='%(objectname) %(objectsize)'"));
  PackSizes packs(repo / ".git" / "objects");
  ASSERT_EQ(packs.packs(), 1u);
  std::set<ObjectId> all;
  std::vector<std::pair<ObjectId, uint64_t>> blobs;
  std::string hex;
  uint64_t size;
  while (in >> hex >> size) {
    blobs.emplace_back(id_of_hex(hex), size);
    all.insert(blobs.back().first);
  }
  ASSERT_EQ(blobs.size(), 20000u);
  // All at once, each beside an id that differs from it in one bit: the
  // side-by-side searches find every id and none of the near ones.
  std::vector<ObjectId> asked;
  std::vector<std::optional<uint64_t>> want_all;
  for (const auto& [id, want] : blobs) {
    asked.push_back(id);
    want_all.push_back(want);
    for (size_t byte : {size_t{1}, size_t{19}}) {
      ObjectId near = id;
      near[byte] ^= 1;
      if (all.contains(near)) continue;
      asked.push_back(near);
      want_all.emplace_back();
    }
  }
  EXPECT_EQ(batch_sizes(packs, asked), want_all);
  for (const auto& [id, want] : blobs) {
    auto got = packs.size_of(id);
    ASSERT_TRUE(got.has_value()) << fmt::format("{:02x}", fmt::join(id, ""));
    EXPECT_EQ(*got, want);
    for (size_t byte : {size_t{1}, size_t{19}}) {
      ObjectId near = id;
      near[byte] ^= 1;
      if (!all.contains(near)) EXPECT_FALSE(packs.size_of(near).has_value());
    }
  }
}

// Damaged indexes are not trusted: a cut index, one whose fan-out goes down
// and one whose offsets lie past its pack answer nothing, so the library
// answers instead.
TEST(GitPack, DamagedIndexesAnswerNothing) {
  TempDir t;
  auto repo = git_init(t);
  write_round(t, 0);
  run_in(repo, "git add -A && git commit -qm r0 && git gc -q");
  auto sizes = blob_sizes(repo);
  ASSERT_FALSE(sizes.empty());
  fs::path idx, pack;
  for (const auto& e : fs::directory_iterator(repo / ".git" / "objects" / "pack"))
    (e.path().extension() == ".idx" ? idx : pack) = e.path();
  std::ifstream in(idx, std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), {});
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(good[8 + 255 * 4 + i]);
  ASSERT_GT(n, 0u);

  auto cut = good.substr(0, good.size() / 2);
  auto descending = good;
  descending.replace(8 + 4 * 10, 4, "\xff\xff\xff\xff", 4);  // more ids below 0x0b than in all
  auto far = good;
  for (uint32_t i = 0; i < n; ++i) {
    size_t at = 8 + 1024 + size_t{n} * 24 + size_t{i} * 4;
    far.replace(at, 4, "\x7f\xff\xff\xf0", 4);
  }
  for (const auto& [name, bytes] : std::map<std::string, std::string>{
           {"cut", cut}, {"descending", descending}, {"far", far}}) {
    fs::path objects = t.mkdir(name) / "objects";
    fs::create_directories(objects / "pack");
    fs::copy_file(pack, objects / "pack" / "p.pack");
    std::ofstream(objects / "pack" / "p.idx", std::ios::binary) << bytes;
    PackSizes packs(objects);
    std::vector<ObjectId> ids;
    for (const auto& [hex, size] : sizes) {
      EXPECT_FALSE(packs.size_of(id_of_hex(hex)).has_value()) << name << " " << hex;
      ids.push_back(id_of_hex(hex));
    }
    EXPECT_EQ(batch_sizes(packs, ids), std::vector<std::optional<uint64_t>>(ids.size())) << name;
  }
}

}  // namespace
}  // namespace quibra::core::vfs::git
