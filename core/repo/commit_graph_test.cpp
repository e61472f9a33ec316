// The commit-graph reader against git's own files, and against files cut
// and edited from them.
#include "core/repo/commit_graph.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/repo/history_fixture.h"

namespace quibra::core::repo {
namespace {

namespace fs = std::filesystem;
using testing::Branchy;
using testing::open_ok;
using testing::rev;
using testing::run_in;
using testing::TempDir;

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file must already exist, because fs::permissions throws otherwise. Git writes its graph
// files read-only, hence the added permission. The temporary stream closes at the end of the
// statement, so a reader opened next sees all the bytes.
void put_bytes(const fs::path& p, const std::string& bytes) {
  fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The cast to uint8_t comes first because char may be signed: 0x80 would otherwise widen to
// 0xffffff80.
uint32_t get32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint32_t(uint8_t(b[at + 3]));
}

void set32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(uint8_t(v >> (24 - 8 * i)));
}

void set64(std::string& b, size_t at, uint64_t v) {
  set32(b, at, uint32_t(v >> 32));
  set32(b, at + 4, uint32_t(v));
}

// Where the chunk table of a graph file says a chunk starts, and its entry.
struct Chunk {
  // Position of the chunk's entry in the table, for edits that change the stored offset (at entry
  // + 4) rather than the chunk's contents.
  size_t entry = 0;
  size_t offset = 0;
  size_t length = 0;
};

std::optional<Chunk> chunk(const std::string& b, std::string_view id) {
  const size_t count = uint8_t(b[6]);
  for (size_t i = 0; i < count; ++i) {
    const size_t e = 8 + 12 * i;
    if (b.compare(e, 4, id) != 0) continue;
    // Offsets are 64-bit and start at e + 4, so e + 8 is the low half. For the first chunk e is 8:
    // its offset is read at 16 and the next entry's at 28.
    const size_t offset = size_t(get32(b, e + 8));  // files of tests stay below 4 GB
    const size_t next = size_t(get32(b, e + 12 + 8));
    return Chunk{e, offset, next - offset};
  }
  return std::nullopt;
}

// A history of 300 commits with octopus merges (an EDGE chunk) and one
// commit dated far ahead of its children (a GDO2 chunk).
struct GraphFixture {
  // Declared first because `repo` is built from it, and therefore destroyed last, after the
  // repository handle is released.
  TempDir tmp;
  fs::path repo = testing::git_init(tmp);
  std::shared_ptr<const Repository> r;
  std::vector<ObjectId> tips;
  fs::path git_dir() const { return repo / ".git"; }
  fs::path single() const { return repo / ".git" / "objects" / "info" / "commit-graph"; }

  GraphFixture() {
    testing::import_branchy(tmp, repo, Branchy{.commits = 300, .branches = 8, .seed = 5, .jump = true}, 0, 300);
    r = open_ok(repo);
    tips = testing::branch_tips(repo);
  }
};

TEST(CommitGraphReader, AgreesWithTheCommitObjects) {
  GraphFixture f;
  ASSERT_TRUE(f.r);
  const auto all = testing::ids_of_lines(run_in(f.repo, "git rev-list --all"));
  ASSERT_EQ(all.size(), 300u);
  struct Variant {
    const char* name;
    const char* write;
    bool corrected;
  };
  // In the chain variant, tail takes the last 100, 200 and then 300 lines of the listing, and
  // no-merge keeps each write as a layer of its own instead of folding it into the one below.
  const Variant variants[] = {
      {"single file", "git commit-graph write --reachable", true},
      {"chain",
       "for n in 100 200 300; do git rev-list --all | tail -n $n | "
       "git commit-graph write --stdin-commits --split=no-merge; done",
       true},
      {"version 1", "git -c commitGraph.generationVersion=1 commit-graph write --reachable", false},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // open() prefers a valid single file, so one left over from the first variant would hide the
    // chain.
    testing::remove_graphs(f.repo);
    run_in(f.repo, v.write);
    auto graph = CommitGraph::open(f.git_dir());
    ASSERT_TRUE(graph) << graph.error().message;
    EXPECT_EQ(graph->size(), 300u);
    EXPECT_EQ(graph->corrected(), v.corrected);
    std::vector<uint32_t> parents;
    for (const ObjectId& id : all) {
      auto pos = graph->position(id);
      ASSERT_TRUE(pos) << testing::hex(id);
      EXPECT_EQ(graph->id(*pos), id);
      auto info = f.r->commit(id);
      ASSERT_TRUE(info);
      EXPECT_EQ(graph->time(*pos), info->time);
      parents.clear();
      graph->parents(*pos, parents);
      std::vector<ObjectId> parent_ids;
      for (uint32_t p : parents) {
        parent_ids.push_back(graph->id(p));
        EXPECT_LT(graph->generation(p), graph->generation(*pos));
      }
      // Compares whole vectors, so the order of parents counts too, including those of octopus
      // merges read from EDGE.
      EXPECT_EQ(parent_ids, info->parents);
      // A corrected date is the commit time plus an offset of at least 0. Topological levels are
      // small counts with no such relation to the time.
      if (v.corrected) {
        EXPECT_GE(graph->generation(*pos), uint64_t(info->time));
      }
    }
    // An absent id in the last bucket, whose upper bound is the total count.
    EXPECT_FALSE(graph->position(testing::id_of_hex(std::string(40, 'f'))));
  }
  // The fixture reaches the rarer chunks.
  testing::remove_graphs(f.repo);
  // Written afresh because the last variant used generation version 1, which stores no GDO2 chunk.
  run_in(f.repo, "git commit-graph write --reachable");
  const std::string b = bytes_of(f.single());
  EXPECT_TRUE(chunk(b, "EDGE"));
  EXPECT_TRUE(chunk(b, "GDO2"));
}

// Each obstacle is removed before the next is set up, so a refusal has a single cause.
TEST(CommitGraphReader, AcceptsOnlyWhereGitWouldUseTheGraph) {
  GraphFixture f;
  run_in(f.repo, "git commit-graph write --reachable");
  EXPECT_TRUE(CommitGraph::accepts(f.git_dir()));

  run_in(f.repo, "git config core.commitGraph false");
  EXPECT_FALSE(CommitGraph::accepts(f.git_dir()));
  run_in(f.repo, "git config core.commitGraph true");

  run_in(f.repo, "git replace " + testing::hex(rev(f.repo, "b0")) + " " + testing::hex(rev(f.repo, "b1")));
  EXPECT_FALSE(CommitGraph::accepts(f.git_dir()));
  run_in(f.repo, "git replace -d " + testing::hex(rev(f.repo, "b0")));
  EXPECT_TRUE(CommitGraph::accepts(f.git_dir()));

  // The file holds just a newline: its existence alone is enough to refuse the graph.
  run_in(f.repo, "mkdir -p .git/info && echo > .git/info/grafts");
  EXPECT_FALSE(CommitGraph::accepts(f.git_dir()));
  fs::remove(f.git_dir() / "info" / "grafts");

  // Git ignores --depth when it clones a plain local path, so --no-local is needed to get a
  // shallow repository.
  run_in(f.tmp.path(),
         "git clone -q --no-local --depth 5 --branch b0 repo shallow && "
         "cd shallow && git commit-graph write --reachable");
  EXPECT_FALSE(CommitGraph::accepts(f.tmp.path() / "shallow" / ".git"));

  // The settings all permit a graph here, so this refusal comes from open() finding none.
  testing::remove_graphs(f.repo);
  EXPECT_FALSE(CommitGraph::accepts(f.git_dir()));
}

// One edit of a valid single file that must make the reader refuse it.
struct Damage {
  const char* name;
  // A plain function pointer, so the edits cannot capture anything; they find their place by
  // looking up chunks in the bytes they are given.
  void (*edit)(std::string& b);
  const char* why;
};

// The last fan-out entry, which is the total. It reads the bytes as they stand, so a call after an
// edit of that entry returns the edited value.
uint32_t commits_in(const std::string& b) { return get32(b, chunk(b, "OIDF")->offset + 4 * 255); }

// An edit has to survive the checks that run before its own. Fan-out entry 100 set to the total +
// 1 fails at entry 101, which is at most the total. A total of 0x80000000 is refused as too many
// before it is compared with the id count. A GDA2 entry of 0xffffffff has the overflow bit and
// asks for item 0x7fffffff.
const Damage kDamages[] = {
    {"truncated after the chunk table", [](std::string& b) { b.resize(8 + 12 * (uint8_t(b[6]) + 1)); },
     "graph chunk outside the file"},
    {"chunk offset past the end", [](std::string& b) { set64(b, chunk(b, "OIDL")->entry + 4, b.size() + 64); },
     "graph chunk outside the file"},
    {"fan-out not monotone", [](std::string& b) { set32(b, chunk(b, "OIDF")->offset + 4 * 100, commits_in(b) + 1); },
     "graph fan-out not monotone"},
    {"fan-out total differs from the ids",
     [](std::string& b) { set32(b, chunk(b, "OIDF")->offset + 4 * 255, commits_in(b) + 1); },
     "graph fan-out total differs from its id count"},
    {"parent beyond the commits", [](std::string& b) { set32(b, chunk(b, "CDAT")->offset + 20, commits_in(b) + 3); },
     "graph parent beyond its commits"},
    {"edge run without its terminator",
     [](std::string& b) {
       const Chunk e = *chunk(b, "EDGE");
       // Clears only the top bit, so the positions stay in range and the run is refused for having
       // no end, not for a parent beyond the commits.
       for (size_t at = e.offset; at < e.offset + e.length; at += 4) set32(b, at, get32(b, at) & 0x7fffffff);
     },
     "graph edge list runs past its chunk"},
    {"generation overflow index out of range",
     [](std::string& b) { set32(b, chunk(b, "GDA2")->offset, 0x80000000u | 0x7fffffffu); },
     "graph generation overflow index out of range"},
    {"claims 2^31 commits", [](std::string& b) { set32(b, chunk(b, "OIDF")->offset + 4 * 255, 0x80000000u); },
     "graph claims too many commits"},
    {"ids out of order",
     [](std::string& b) {
       const size_t at = chunk(b, "OIDL")->offset;
       std::swap_ranges(b.begin() + at, b.begin() + at + 20, b.begin() + at + 20);
     },
     "graph ids out of order"},
    {"child dated below its parent",
     [](std::string& b) {
       // The first commit with a parent dated 0, with a generation of 0.
       const Chunk cdat = *chunk(b, "CDAT");
       for (uint32_t i = 0; i < commits_in(b); ++i) {
         const size_t e = cdat.offset + 36 * i;
         // Skips root commits: with no parent to compare against, a generation of 0 would pass.
         if (get32(b, e + 20) == 0x70000000) continue;
         set32(b, chunk(b, "GDA2")->offset + 4 * i, 0);
         set32(b, e + 32, 0);
         // Clears the two high time bits and keeps the topological level above them. Time and
         // offset are now both 0, so the generation is 0 and no parent can be below it.
         set32(b, e + 28, get32(b, e + 28) & ~3u);
         return;
       }
     },
     "graph generation not below a child's"},
    {"bad signature", [](std::string& b) { b[0] = 'X'; }, "graph signature missing"},
    {"hash version 2", [](std::string& b) { b[5] = 2; }, "unsupported graph hash version"},
};

TEST(CommitGraphReader, DamagedFilesAreRefusedAndTheWalkGoesOnWithout) {
  GraphFixture f;
  ASSERT_TRUE(f.r);
  const WalkSpec spec{.tips = f.tips};
  // Walked before the test writes a graph, as the result every later walk must match.
  const auto reference = testing::walk_all(f.r, spec);
  ASSERT_EQ(reference.commits.size(), 300u) << reference.error.value_or("");
  run_in(f.repo, "git commit-graph write --reachable");
  const std::string valid = bytes_of(f.single());
  // Shows that the unedited file opens, so the refusals below are due to the edits.
  ASSERT_TRUE(CommitGraph::open(f.git_dir()));
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    std::string b = valid;
    d.edit(b);
    // Guards against an edit that changes nothing.
    ASSERT_NE(b, valid);
    put_bytes(f.single(), b);
    auto graph = CommitGraph::open(f.git_dir());
    ASSERT_FALSE(graph);
    // The exact message proves that the intended check refused the file, not an earlier one.
    EXPECT_EQ(graph.error().message, d.why);
    EXPECT_FALSE(CommitGraph::accepts(f.git_dir()));
    auto walked = testing::walk_all(f.r, spec);
    EXPECT_FALSE(walked.error);
    EXPECT_EQ(testing::ids_of(walked.commits), testing::ids_of(reference.commits));
  }
  // A FIFO in the file's place is refused rather than waited on.
  fs::remove(f.single());
  // The regular file is removed first because mkfifo fails on an existing path. The non-blocking
  // open returns at once, and the file type check then refuses the FIFO.
  run_in(f.repo, "mkfifo .git/objects/info/commit-graph");
  EXPECT_FALSE(CommitGraph::open(f.git_dir()));
  EXPECT_EQ(testing::ids_of(testing::walk_all(f.r, spec).commits), testing::ids_of(reference.commits));
}

TEST(CommitGraphReader, ChainLayersMustNameTheLayersBelowThem) {
  GraphFixture f;
  ASSERT_TRUE(f.r);
  const auto reference = testing::walk_all(f.r, WalkSpec{.tips = f.tips});
  run_in(f.repo,
         "for n in 100 200 300; do git rev-list --all | tail -n $n | "
         "git commit-graph write --stdin-commits --split=no-merge; done");
  const fs::path dir = f.git_dir() / "objects" / "info" / "commit-graphs";
  const std::string chain = bytes_of(dir / "commit-graph-chain");
  // A layer's name is a 40-digit hash, so the chain file parses like a list of commit ids, lowest
  // layer first.
  const auto layers = testing::ids_of_lines(chain);
  ASSERT_EQ(layers.size(), 3u);
  ASSERT_TRUE(CommitGraph::open(f.git_dir()));
  auto layer_file = [&](size_t i) { return dir / fmt::format("graph-{}.graph", testing::hex(layers[i])); };
  const std::string top = bytes_of(layer_file(2));

  struct Case {
    const char* name;
    // These edits capture local variables, which a plain function pointer could not.
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"base list names another layer",
       [&] {
         std::string b = top;
         // The top layer names two bases of 20 bytes each, so byte 25 lies in the second hash: the
         // entry for layer 0 still matches and the one for layer 1 does not.
         b[chunk(b, "BASE")->offset + 25] ^= 1;
         put_bytes(layer_file(2), b);
       }},
      {"layers listed out of order",
       [&] {
         // Layer 1 now comes first, where a layer must have no bases, but it names one.
         const std::string h0 = testing::hex(layers[0]), h1 = testing::hex(layers[1]), h2 = testing::hex(layers[2]);
         put_bytes(dir / "commit-graph-chain", h1 + "\n" + h0 + "\n" + h2 + "\n");
       }},
      {"a layer left out",
       [&] { put_bytes(dir / "commit-graph-chain", testing::hex(layers[0]) + "\n" + testing::hex(layers[2]) + "\n"); }},
      {"a layer missing", [&] { fs::remove(layer_file(1)); }},
  };
  // Saved before the loop, since one of the cases deletes this file.
  const std::string layer1 = bytes_of(layer_file(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    EXPECT_FALSE(CommitGraph::open(f.git_dir()));
    auto walked = testing::walk_all(f.r, WalkSpec{.tips = f.tips});
    EXPECT_EQ(testing::ids_of(walked.commits), testing::ids_of(reference.commits));
    // Restore for the next case.
    put_bytes(dir / "commit-graph-chain", chain);
    put_bytes(layer_file(2), top);
    // put_bytes cannot recreate a deleted file, because it changes the permissions of an existing
    // one first.
    if (!fs::exists(layer_file(1))) std::ofstream(layer_file(1), std::ios::binary) << layer1;
    // Confirms that the restore worked, so the next case starts from a valid chain.
    ASSERT_TRUE(CommitGraph::open(f.git_dir()));
  }
}

}  // namespace
}  // namespace quibra::core::repo
