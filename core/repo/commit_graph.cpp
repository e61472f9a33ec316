/*
 * Maps commit-graph files read-only and answers position, parent, time and generation queries
 * straight from the mapped bytes. Opening does the heavy work: a layer is mapped, its chunk table,
 * sizes, id order and parent references are checked, and finally generations are compared across
 * the whole graph. Positions are global: a layer stores the number of commits before it, and
 * queries turn a global position into a layer and a local index. A valid single file wins over a
 * chain. Queries read without bounds tests, so a new read of the mapping needs a matching check at
 * opening.
 */
#include "core/repo/commit_graph.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/invariant.h"
#include "core/repo/git_util.h"

namespace quibra::core::repo {

namespace fs = std::filesystem;
using base::IoError;
using base::IoErrorKind;
using base::IoResult;
using namespace detail;

namespace {

constexpr uint32_t kParentNone = 0x70000000;
// The next three constants are the same top bit, read differently by place: in a second parent it
// marks an index into EDGE, in an EDGE entry the end of a run, in a GDA2 entry an index into GDO2.
constexpr uint32_t kExtraEdges = 0x80000000;
constexpr uint32_t kLastEdge = 0x80000000;
constexpr uint32_t kOffsetOverflow = 0x80000000;
constexpr size_t kHash = 20;
// 36 bytes: a 20-byte hash, two 4-byte parent positions, then 8 bytes that pack the topological
// level and the commit time.
constexpr size_t kCdatEntry = kHash + 16;
constexpr size_t kHeader = 8;
constexpr size_t kTableEntry = 12;
// Positions share 32 bits with the markers above, so a graph holds fewer.
constexpr uint64_t kMostCommits = kParentNone;

// Copies through memcpy because the mapped bytes need not be aligned for a 32-bit load. The swap
// gives host order on a little-endian machine.
uint32_t be32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap32(v);
}

uint64_t be64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

// Has to be constexpr, since its results are case labels. "OIDF" becomes 0x4F494446, the value
// be32 reads from those four bytes.
constexpr uint32_t chunk_id(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

IoError bad(std::string what) { return IoError{IoErrorKind::InvalidData, std::move(what)}; }

}  // namespace

// Owns one mapping; every pointer in it leads into that mapping and dies with it. Pointers of
// optional chunks stay null, with their counts at 0, when the chunk is absent.
struct CommitGraph::Layer {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t count = 0;
  uint32_t first = 0;  // the global position of this layer's first commit
  const uint8_t* fanout = nullptr;
  const uint8_t* oids = nullptr;
  const uint8_t* cdat = nullptr;
  const uint8_t* edges = nullptr;
  size_t edge_count = 0;
  const uint8_t* gda2 = nullptr;
  const uint8_t* gdo2 = nullptr;
  size_t gdo2_count = 0;
  const uint8_t* bases = nullptr;
  uint32_t base_count = 0;

  Layer() = default;
  // A copy would unmap the same memory a second time, so layers are handed round by shared_ptr
  // instead.
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
  ~Layer() {
    if (data != nullptr) munmap(const_cast<uint8_t*>(data), size);
  }

  // Takes a position local to the layer. The widening comes before the multiplication because a
  // large position times 36 does not fit in 32 bits.
  const uint8_t* entry(uint32_t local) const { return cdat + size_t(local) * kCdatEntry; }
};

namespace {

using Layer = CommitGraph::Layer;

// Fills in only `data` and `size`; the layer is not usable for queries until check_layer has set
// the rest.
IoResult<std::shared_ptr<Layer>> map_file(const fs::path& path) {
  // Non-blocking, so a FIFO planted in the graph's place is never waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return std::unexpected(base::IoError{IoErrorKind::NotFound, fmt::format("no graph at {}", path.string())});
  struct stat st {};
  auto layer = std::make_shared<Layer>();
  // An empty file is turned away here because mmap refuses a length of 0.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return std::unexpected(bad("graph file is not a regular file with content"));
  }
  // The mapping outlives the descriptor, so the descriptor can be closed at once whether or not
  // mmap succeeded.
  void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return std::unexpected(bad("graph file cannot be mapped"));
  layer->data = static_cast<const uint8_t*>(p);
  layer->size = size_t(st.st_size);
  return layer;
}

// Checks one layer on its own and against the `first` commits before it.
IoResult<void> check_layer(Layer& g, uint32_t first) {
  const uint8_t* d = g.data;
  if (g.size < kHeader) return std::unexpected(bad("graph file too short for its header"));
  if (std::memcmp(d, "CGPH", 4) != 0) return std::unexpected(bad("graph signature missing"));
  if (d[4] != 1) return std::unexpected(bad("unsupported graph version"));
  if (d[5] != 1) return std::unexpected(bad("unsupported graph hash version"));
  const size_t chunks = d[6];
  g.base_count = d[7];
  // The table has one entry more than there are chunks: a terminator with id 0 whose offset ends
  // the last chunk. With 4 chunks it ends at 8 + 5 * 12 = 68.
  const size_t table_end = kHeader + (chunks + 1) * kTableEntry;
  if (table_end > g.size) return std::unexpected(bad("graph chunk table past the end of the file"));

  struct Span {
    const uint8_t* at = nullptr;
    uint64_t length = 0;
  };
  Span fanout, oidl, cdat, edge, gda2, gdo2, base;
  for (size_t i = 0; i < chunks; ++i) {
    const uint8_t* e = d + kHeader + i * kTableEntry;
    const uint32_t id = be32(e);
    const uint64_t offset = be64(e + 4);
    // A chunk stores no length; it ends where the next entry's offset begins. This read stays
    // inside the table even for the last chunk, thanks to the terminator.
    const uint64_t next = be64(e + kTableEntry + 4);
    if (id == 0) return std::unexpected(bad("graph chunk table ends early"));
    // Offsets must lie past the table and never decrease, so the subtraction below cannot wrap and
    // the span stays within the file.
    if (offset < table_end || next < offset || next > g.size)
      return std::unexpected(bad("graph chunk outside the file"));
    Span s{d + offset, next - offset};
    Span* slot = nullptr;
    switch (id) {
      case chunk_id("OIDF"): slot = &fanout; break;
      case chunk_id("OIDL"): slot = &oidl; break;
      case chunk_id("CDAT"): slot = &cdat; break;
      case chunk_id("EDGE"): slot = &edge; break;
      case chunk_id("GDA2"): slot = &gda2; break;
      case chunk_id("GDO2"): slot = &gdo2; break;
      case chunk_id("BASE"): slot = &base; break;
      default: break;  // BIDX, BDAT and chunks of later versions
    }
    // Unknown chunks have had their bounds checked but are otherwise ignored, even when repeated.
    if (slot == nullptr) continue;
    if (slot->at != nullptr) return std::unexpected(bad("graph chunk appears twice"));
    *slot = s;
  }
  if (be32(d + kHeader + chunks * kTableEntry) != 0) return std::unexpected(bad("graph chunk table not terminated"));
  if (fanout.at == nullptr || oidl.at == nullptr || cdat.at == nullptr)
    return std::unexpected(bad("graph lacks a required chunk"));

  // Entry b counts the ids whose first byte is at most b, so the counts may not fall and entry 255
  // is the total.
  if (fanout.length != 256 * 4) return std::unexpected(bad("graph fan-out of the wrong size"));
  uint32_t last = 0;
  for (size_t b = 0; b < 256; ++b) {
    const uint32_t v = be32(fanout.at + 4 * b);
    if (v < last) return std::unexpected(bad("graph fan-out not monotone"));
    last = v;
  }
  const uint64_t n = last;
  // Runs before the size checks and adds in 64 bits, so `first + n` cannot wrap and no position
  // can be mistaken for a marker.
  if (n >= kMostCommits || uint64_t(first) + n >= kMostCommits)
    return std::unexpected(bad("graph claims too many commits"));
  // Ties the claimed count to bytes that are really in the file; the loops below rely on it to
  // stay inside their chunks.
  if (oidl.length != n * kHash) return std::unexpected(bad("graph fan-out total differs from its id count"));
  if (cdat.length != n * kCdatEntry) return std::unexpected(bad("graph commit data of the wrong size"));
  if (gda2.at != nullptr && gda2.length != n * 4)
    return std::unexpected(bad("graph generation data of the wrong size"));
  // An absent chunk has length 0 and passes, leaving a count of 0, so a later reference into it is
  // refused before its null pointer is read.
  if (edge.length % 4 != 0 || gdo2.length % 8 != 0) return std::unexpected(bad("graph chunk of a ragged size"));
  if (base.length != uint64_t(g.base_count) * kHash) return std::unexpected(bad("graph base list of the wrong size"));

  g.count = uint32_t(n);
  g.first = first;
  g.fanout = fanout.at;
  g.oids = oidl.at;
  g.cdat = cdat.at;
  g.edges = edge.at;
  g.edge_count = edge.length / 4;
  g.gda2 = gda2.at;
  g.gdo2 = gdo2.at;
  g.gdo2_count = gdo2.length / 8;
  g.bases = base.at;

  // Ids strictly increasing and each in its fan-out bucket, so a look-up
  // that trusts the fan-out finds every id.
  for (uint32_t i = 0; i < g.count; ++i) {
    const uint8_t* oid = g.oids + size_t(i) * kHash;
    // Equality fails too, so a layer cannot hold an id twice.
    if (i > 0 && std::memcmp(oid - kHash, oid, kHash) >= 0) return std::unexpected(bad("graph ids out of order"));
    // If the fan-out is 5 for byte 0x11 and 8 for 0x12, ids starting with 0x12 must sit at 5, 6
    // and 7.
    const uint32_t lo = oid[0] == 0 ? 0 : be32(g.fanout + 4 * (oid[0] - 1));
    const uint32_t hi = be32(g.fanout + 4 * oid[0]);
    if (i < lo || i >= hi) return std::unexpected(bad("graph id outside its fan-out bucket"));
  }

  // Parents may sit in this layer or below it, never above. With `first` 100 and 50 commits,
  // positions 0 to 149 pass.
  const uint64_t limit = uint64_t(first) + n;
  for (uint32_t i = 0; i < g.count; ++i) {
    const uint8_t* e = g.entry(i);
    const uint32_t p1 = be32(e + kHash);
    const uint32_t p2 = be32(e + kHash + 4);
    if (p1 != kParentNone && p1 >= limit) return std::unexpected(bad("graph parent beyond its commits"));
    if (p2 == kParentNone) continue;
    if ((p2 & kExtraEdges) == 0) {
      if (p2 >= limit) return std::unexpected(bad("graph parent beyond its commits"));
      continue;
    }
    // A second parent of 0x80000003 starts its run at EDGE entry 3. The run goes on to the first
    // entry with the top bit set, which must come before the chunk ends; parents() later follows
    // the same run unchecked.
    size_t k = p2 & ~kExtraEdges;
    for (;; ++k) {
      if (k >= g.edge_count) return std::unexpected(bad("graph edge list runs past its chunk"));
      const uint32_t v = be32(g.edges + 4 * k);
      if ((v & ~kLastEdge) >= limit) return std::unexpected(bad("graph parent beyond its commits"));
      if (v & kLastEdge) break;
    }
  }
  if (g.gda2 != nullptr) {
    for (uint32_t i = 0; i < g.count; ++i) {
      const uint32_t v = be32(g.gda2 + 4 * size_t(i));
      // An entry of 0x80000002 refers to GDO2 item 2 and so needs at least three items there.
      if ((v & kOffsetOverflow) && (v & ~kOffsetOverflow) >= g.gdo2_count)
        return std::unexpected(bad("graph generation overflow index out of range"));
    }
  }
  return {};
}

std::optional<std::string> read_small(const fs::path& p) { return read_regular(p, 1 << 20); }

}  // namespace

IoResult<CommitGraph> CommitGraph::open(const fs::path& git_dir) {
  const fs::path info = git_dir / "objects" / "info";
  CommitGraph graph;
  // Kept so that a refused single file is the reason reported when there is no chain to read. Once
  // chain text is found, the chain's own errors are returned instead.
  IoError single_failure{IoErrorKind::NotFound, "no commit-graph"};
  if (auto single = map_file(info / "commit-graph")) {
    auto checked = check_layer(**single, 0);
    if (checked && (*single)->base_count == 0) {
      graph.layers_.push_back(std::move(*single));
    } else {
      single_failure = checked ? bad("single graph file names base graphs") : checked.error();
    }
  }
  if (graph.layers_.empty()) {
    auto chain_text = read_small(info / "commit-graphs" / "commit-graph-chain");
    if (!chain_text) return std::unexpected(single_failure);
    std::vector<std::string> hashes;
    std::string_view rest = *chain_text;
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      std::string_view line = trim(rest.substr(0, nl));
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (line.empty()) continue;
      // The line becomes part of a file name, so requiring 40 lowercase hex digits also keeps path
      // separators out of it.
      if (line.size() != 2 * kHash || line.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return std::unexpected(bad("graph chain names a malformed layer"));
      hashes.emplace_back(line);
    }
    // A layer stores its number of bases in one byte, which bounds the useful length of a chain.
    if (hashes.empty() || hashes.size() > 255) return std::unexpected(bad("graph chain of no usable length"));
    // The chain lists the lowest layer first, and positions run on from layer to layer: after
    // layers of 100 and 50 commits the third starts at 150.
    uint32_t first = 0;
    for (size_t i = 0; i < hashes.size(); ++i) {
      auto layer = map_file(info / "commit-graphs" / fmt::format("graph-{}.graph", hashes[i]));
      if (!layer) return std::unexpected(bad(fmt::format("graph chain layer {} missing", i)));
      if (auto checked = check_layer(**layer, first); !checked) return std::unexpected(checked.error());
      const Layer& l = **layer;
      // Must precede the loop below: check_layer sized the base list by base_count, so equality
      // with i makes the reads of `bases` stay in bounds.
      if (l.base_count != i) return std::unexpected(bad("graph chain base list does not match its layers"));
      for (size_t b = 0; b < i; ++b) {
        git_oid want;
        if (git_oid_fromstrn(&want, hashes[b].data(), hashes[b].size()) != 0 ||
            std::memcmp(l.bases + b * kHash, want.id, kHash) != 0)
          return std::unexpected(bad("graph chain base list does not match its layers"));
      }
      first += l.count;
      graph.layers_.push_back(std::move(*layer));
    }
  }
  graph.total_ = 0;
  graph.corrected_ = true;
  for (const auto& l : graph.layers_) {
    graph.total_ += l->count;
    // One layer without GDA2 switches the whole graph to topological levels, because dates and
    // levels cannot be compared with each other.
    graph.corrected_ = graph.corrected_ && l->gda2 != nullptr;
  }
  // A child below its parent would let the lazy walk emit out of order; a
  // cycle would leave commits that never become ready.
  std::vector<uint32_t> parents;
  // Uses the graph's own queries, so layers_, total_ and corrected_ must be final by now. Equal
  // generations are refused as well; a strict fall along every parent link rules out cycles.
  for (uint32_t pos = 0; pos < graph.total_; ++pos) {
    parents.clear();
    graph.parents(pos, parents);
    const uint64_t g = graph.generation(pos);
    for (uint32_t p : parents)
      if (graph.generation(p) >= g) return std::unexpected(bad("graph generation not below a child's"));
  }
  return graph;
}

// Rewrites `pos` from global to local. With layers of 100 and 50 commits, 120 yields the second
// layer and leaves 20. A caller that still needs the global value must copy it first.
const CommitGraph::Layer& CommitGraph::layer_of(uint32_t& pos) const {
  for (const auto& l : layers_) {
    if (pos < l->first + l->count) {
      pos -= l->first;
      return *l;
    }
  }
  // Positions come only from the graph, which checked them when it opened.
  base::invariant_failed("commit-graph position beyond its layers");
}

std::optional<uint32_t> CommitGraph::position(const ObjectId& id) const {
  for (const auto& l : layers_) {
    const uint32_t lo = id[0] == 0 ? 0 : be32(l->fanout + 4 * (id[0] - 1));
    const uint32_t hi = be32(l->fanout + 4 * id[0]);
    // Binary search over the half-open range [a, b) of the id's bucket. An empty bucket skips the
    // loop, and the search moves on to the next layer.
    uint32_t a = lo, b = hi;
    while (a < b) {
      const uint32_t mid = a + (b - a) / 2;
      const int c = std::memcmp(l->oids + size_t(mid) * kHash, id.data(), kHash);
      if (c == 0) return l->first + mid;
      if (c < 0)
        a = mid + 1;
      else
        b = mid;
    }
  }
  return std::nullopt;
}

ObjectId CommitGraph::id(uint32_t pos) const {
  const Layer& l = layer_of(pos);
  ObjectId out;
  std::memcpy(out.data(), l.oids + size_t(pos) * kHash, kHash);
  return out;
}

void CommitGraph::parents(uint32_t pos, std::vector<uint32_t>& out) const {
  const Layer& l = layer_of(pos);
  const uint8_t* e = l.entry(pos);
  const uint32_t p1 = be32(e + kHash);
  const uint32_t p2 = be32(e + kHash + 4);
  // Without a first parent the second field is not looked at.
  if (p1 == kParentNone) return;
  out.push_back(p1);
  if (p2 == kParentNone) return;
  if ((p2 & kExtraEdges) == 0) {
    out.push_back(p2);
    return;
  }
  for (size_t k = p2 & ~kExtraEdges;; ++k) {
    const uint32_t v = be32(l.edges + 4 * k);
    out.push_back(v & ~kLastEdge);
    if (v & kLastEdge) break;
  }
}

int64_t CommitGraph::time(uint32_t pos) const {
  const Layer& l = layer_of(pos);
  const uint8_t* e = l.entry(pos);
  // The time has 34 bits: the low two bits of one word on top of the next word. A first word of 13
  // (binary 1101) means level 3 and a high part of 1, that is 2^32 plus the second word.
  return int64_t((uint64_t(be32(e + kHash + 8)) & 3) << 32 | be32(e + kHash + 12));
}

uint64_t CommitGraph::generation(uint32_t pos) const {
  // layer_of changes `pos`, while time() below expects the global position.
  const uint32_t global = pos;
  const Layer& l = layer_of(pos);
  if (!corrected_) return be32(l.entry(pos) + kHash + 8) >> 2;
  const uint32_t v = be32(l.gda2 + 4 * size_t(pos));
  const uint64_t offset = (v & kOffsetOverflow) ? be64(l.gdo2 + 8 * size_t(v & ~kOffsetOverflow)) : v;
  const uint64_t t = uint64_t(time(global));
  // Compares before adding so the sum cannot wrap, and caps it at UINT64_MAX - 1 to stay below
  // kInfinity. A time of at most 34 bits keeps the subtraction from underflowing.
  return offset > UINT64_MAX - 1 - t ? UINT64_MAX - 1 : t + offset;
}

bool CommitGraph::allowed(git_repository* repo) {
  if (repo == nullptr) return false;
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) == 0) {
    ConfigPtr config(raw);
    // Git's default: an unset key makes the read fail and leaves the graph enabled.
    int enabled = 1;
    if (git_config_get_bool(&enabled, config.get(), "core.commitGraph") == 0 && !enabled) return false;
  }
  // A lookup of an unset key leaves an error message behind in libgit2; clearing it keeps later
  // callers from reading it as theirs.
  git_error_clear();
  if (git_repository_is_shallow(repo) == 1) return false;
  const char* common = git_repository_commondir(repo);
  std::error_code ec;
  if (common != nullptr && fs::exists(folder_path(common) / "info" / "grafts", ec)) return false;
  git_reference_iterator* it_raw = nullptr;
  if (git_reference_iterator_glob_new(&it_raw, repo, "refs/replace/*") == 0) {
    RefIterPtr it(it_raw);
    const char* name = nullptr;
    // One name is enough to decide, so the iteration stops at the first.
    if (git_reference_next_name(&name, it.get()) == 0) return false;
  }
  git_error_clear();
  return true;
}

bool CommitGraph::accepts(const fs::path& git_dir) {
  // libgit2 must be initialised before its first call.
  vfs::git::init_git_library();
  git_repository* raw = nullptr;
  if (git_repository_open_bare(&raw, git_dir.c_str()) != 0) {
    git_error_clear();
    return false;
  }
  RepoPtr repo(raw);
  // The settings are tested first, so a repository that rules graphs out costs no mapping or
  // checking.
  return allowed(repo.get()) && open(git_dir).has_value();
}

}  // namespace quibra::core::repo
