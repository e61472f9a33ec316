#include "core/compare/scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <variant>

#include <fmt/format.h>

#include "base/blake3_batch.h"
#include "base/blake3_tree.h"
#include "base/hash.h"
#include "base/pool.h"
#include "base/utf8.h"
#include "core/compare/git_config.h"
#include "core/vfs/known_zeros.h"

namespace quibra::core::scan {

using model::FileId;
using model::FolderId;

model::SessionSide ScannedSide::into_session_side() && {
  model::SessionSide out;
  out.folders = base::ChunkedTable<model::FolderStat>(std::move(folders));
  out.files = std::move(files);
  out.root = FolderId{0};
  paths = {};
  filtered = {};
  errors = {};
  unreadable = {};
  vfs.reset();
  return out;
}

namespace {

model::Timestamp created_of(const vfs::VfsMetadata& m) {
  if (m.created) return model::Timestamp::from(*m.created);
  if (m.modified) return model::Timestamp::from(*m.modified);
  return {};
}

model::Timestamp modified_of(const vfs::VfsMetadata& m) {
  return m.modified ? model::Timestamp::from(*m.modified) : model::Timestamp{};
}

std::string join_rel(const std::string& parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  out += parent;
  out += '/';
  out += name;
  return out;
}

// Whether `ancestor` is `path` itself or one of its parents, component-wise.
bool starts_with_components(const vfs::Path& path, const vfs::Path& ancestor) {
  auto p = path.begin();
  for (auto a = ancestor.begin(); a != ancestor.end(); ++a, ++p) {
    if (a->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *a) return false;
  }
  return true;
}

// An entry's path: the listing's own, or its folder's path and its name.
vfs::Path entry_path(const vfs::Path& folder, const vfs::VfsEntry& e) {
  if (!e.path.empty()) return e.path;
  std::string text = folder.native();
  FilePaths::join(text, e.name);
  return vfs::Path(std::move(text));
}

std::string root_name(const vfs::Path& root) {
  auto name = root.filename();
  if (name.empty()) name = root.parent_path().filename();  // "a/b/"
  if (name.empty()) return root.string();
  return name.string();
}

}  // namespace

namespace {

// Names reach the model as bytes; the text shown is repaired.
template <class Stat>
void set_name(Stat& s, std::string name) {
  if (base::is_valid_utf8(name)) {
    s.name = std::move(name);
    return;
  }
  s.name = base::to_valid_utf8(name);
  s.raw_name = std::move(name);
}

// Fills a fresh record where it stands: a large tree's records are made in
// their table, not made aside and moved in.
void fill_file_stat(model::FileStat& s, FileId id, FolderId parent, std::string name, const vfs::VfsMetadata& m) {
  s.id = id;
  s.parent = parent;
  set_name(s, std::move(name));
  s.size = m.size;
  s.link_target = m.link_target;
  s.target_exists = m.target_exists;
  s.created = created_of(m);
  s.modified = modified_of(m);
  s.identity = m.identity;
  s.executable = m.executable;
  s.link_state = m.kind == vfs::EntryKind::Link ? model::LinkState::Link
                 : m.through_link               ? model::LinkState::Followed
                                                : model::LinkState::Plain;
}

}  // namespace

model::FileStat file_stat(FileId id, FolderId parent, std::string name, const vfs::VfsMetadata& m) {
  model::FileStat s;
  fill_file_stat(s, id, parent, std::move(name), m);
  return s;
}

model::FolderStat folder_stat(FolderId id, std::optional<FolderId> parent, std::string name,
                              const vfs::VfsMetadata& m) {
  model::FolderStat s;
  s.id = id;
  s.parent = parent;
  set_name(s, std::move(name));
  s.link_target = m.link_target;
  s.created = created_of(m);
  s.modified = modified_of(m);
  s.via_link = m.through_link;
  return s;
}

namespace {

// Providers give repaired text; two names that differ only in bytes that
// are not UTF-8 must not pair as one, so the walk goes by the bytes.
void use_raw_name(vfs::VfsEntry& e) {
  if (e.name.find("\xEF\xBF\xBD") != std::string::npos) {
    std::string raw = e.path.filename().native();
    if (!base::is_valid_utf8(raw) && base::to_valid_utf8(raw) == e.name) e.name = std::move(raw);
  }
}

// The order of a stable sort by name of `count` names, `name_of(i)` for
// the i-th: names compared in one contiguous table, ties kept in listing
// order. (Sorting the entries themselves, each far larger than its name, cost
// more than listing big folders.) The first eight bytes of each name ride in
// the table as one number, so most comparisons touch no name at all.
template <class NameOf>
std::vector<uint32_t> name_order(size_t count, NameOf name_of) {
  struct Key {
    uint64_t head;  // the name's first eight bytes, big-endian, zero-padded
    std::string_view name;
    uint32_t index;
  };
  std::vector<Key> keys(count);
  for (uint32_t i = 0; i < keys.size(); ++i) {
    std::string_view name = name_of(i);
    uint64_t head = 0;
    for (size_t b = 0; b < 8; ++b)
      head = (head << 8) | (b < name.size() ? static_cast<unsigned char>(name[b]) : 0u);
    keys[i] = Key{head, name, i};
  }
  // Where the heads differ in a padding byte, that name is a prefix of the
  // other, so the heads order as the names do; equal heads compare in full.
  auto before = [](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    if (int c = a.name.compare(b.name); c != 0) return c < 0;
    return a.index < b.index;
  };
  // The local disk lists in name order already; one pass confirms it.
  if (!std::is_sorted(keys.begin(), keys.end(), before)) std::sort(keys.begin(), keys.end(), before);
  std::vector<uint32_t> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
  return order;
}

template <class T>
void permute(std::vector<T>& items, const std::vector<uint32_t>& order) {
  std::vector<T> out;
  out.reserve(order.size());
  for (uint32_t i : order) out.push_back(std::move(items[i]));
  items = std::move(out);
}

// Stable, by name; the digests (when there are any) move with their files.
void sort_files(DirListing& listing) {
  auto order = name_order(listing.files.size(), [&](size_t i) -> std::string_view { return listing.files[i].name; });
  permute(listing.files, order);
  if (!listing.digests.empty()) permute(listing.digests, order);
}

// Listings of at least this many entries are sorted in pieces of
// kListingPiece on the pool.
constexpr size_t kListingInPieces = 4096;
constexpr size_t kListingPiece = 1024;

}  // namespace

std::optional<DirListing> read_dir_sorted(const vfs::Vfs& vfs, const vfs::Path& folder,
                                          std::vector<std::string>& errors, ScanCounters& counters) {
  return sort_listing(vfs, folder, vfs.read_dir(folder), {}, errors, counters);
}

std::optional<DirListing> sort_listing(const vfs::Vfs& vfs, const vfs::Path& folder,
                                       base::IoResult<std::vector<base::IoResult<vfs::VfsEntry>>> entries,
                                       std::vector<std::optional<model::Digest>> digests,
                                       std::vector<std::string>& errors, ScanCounters& counters) {
  if (!entries) {
    errors.push_back(fmt::format("failed to read {}: {}", folder.string(), entries.error().message));
    return std::nullopt;
  }
  ++counters.folders_listed;
  DirListing out;
  // The real folders on the way down to this one: the folder and each of its
  // parents, resolved. A followed link that leads to any of them, or above,
  // is a loop, also when it is reached through another link (a/l -> c and
  // c/m -> a). Resolved at the first followed folder link only.
  std::optional<std::optional<std::vector<vfs::Path>>> way_down;
  auto resolve_way_down = [&]() -> std::optional<std::vector<vfs::Path>> {
    std::vector<vfs::Path> out;
    // A relative root would run out of parents at "" before reaching "/".
    vfs::Path start = folder;
    if (start.is_relative()) {
      std::error_code ec;
      start = std::filesystem::absolute(folder, ec);
      if (ec) return std::nullopt;
    }
    for (vfs::Path p = start;; p = p.parent_path()) {
      auto real = vfs.canonical(p);
      if (!real) return std::nullopt;
      out.push_back(*std::move(real));
      if (!p.has_relative_path() || p.parent_path() == p) break;
    }
    return out;
  };
  const bool with_digests = !digests.empty();
  // Each entry's place in the listing made: first what each entry shows by
  // itself, then, in listing order, what needs the folder's problems or the
  // way down (failed entries, followed folder links).
  enum class Kept : uint8_t { None, File, Folder, Look };
  auto first_look = [](base::IoResult<vfs::VfsEntry>& result) {
    if (!result) return Kept::Look;
    vfs::VfsEntry& e = *result;
    use_raw_name(e);
    if (std::string_view(e.name).starts_with(kPartFilePrefix)) return Kept::None;
    if (e.metadata.kind != vfs::EntryKind::Folder) return Kept::File;
    return e.metadata.through_link ? Kept::Look : Kept::Folder;
  };
  auto look = [&](base::IoResult<vfs::VfsEntry>& result) {
    if (!result) {
      if (result.error().kind != base::IoErrorKind::NotFound) {
        errors.push_back(fmt::format("skipped an entry in {}: {}", folder.string(), result.error().message));
        out.incomplete = true;
      }
      return Kept::None;
    }
    vfs::VfsEntry& e = *result;
    if (!way_down) way_down = resolve_way_down();
    auto target = vfs.canonical(e.path);
    bool loop = !*way_down || !target ||
                std::any_of((*way_down)->begin(), (*way_down)->end(),
                            [&](const vfs::Path& real) { return starts_with_components(real, *target); });
    if (!loop) return Kept::Folder;
    errors.push_back(fmt::format("symbolic link loop: {} leads to {}; kept as a link, not descended", e.path.string(),
                                 target ? target->string() : "an unresolvable target"));
    e.metadata.kind = vfs::EntryKind::Link;
    e.metadata.through_link = false;
    e.metadata.size = 0;
    e.metadata.identity.reset();
    return Kept::File;
  };
  const size_t count = entries->size();
  std::vector<Kept> kept(count);
  // A large listing (one folder may hold most of a tree's files) is looked
  // at and moved in pieces on the pool; one already in name order, as the
  // local disk lists, needs no sort, only its files and folders apart.
  const size_t pieces = count >= kListingInPieces ? (count + kListingPiece - 1) / kListingPiece : 0;
  bool in_order = pieces != 0;
  if (pieces != 0) {
    std::vector<uint8_t> piece_in_order(pieces, 1);
    base::Pool::shared().for_each(pieces, [&](size_t k) {
      const vfs::VfsEntry* last = nullptr;
      for (size_t i = k * kListingPiece; i < std::min(count, (k + 1) * kListingPiece); ++i) {
        kept[i] = first_look((*entries)[i]);
        if (!(*entries)[i]) continue;
        if (last && (*entries)[i]->name < last->name) piece_in_order[k] = 0;
        last = &*(*entries)[i];
      }
    });
    // Across the pieces' borders: each piece's first named entry against
    // the last one before it.
    const vfs::VfsEntry* last = nullptr;
    for (size_t k = 0; k < pieces && in_order; ++k) {
      in_order = piece_in_order[k] != 0;
      const size_t end = std::min(count, (k + 1) * kListingPiece);
      for (size_t i = k * kListingPiece; i < end && in_order; ++i) {
        if (!(*entries)[i]) continue;
        if (last && (*entries)[i]->name < last->name) in_order = false;
        break;
      }
      for (size_t i = end; i-- > k * kListingPiece;) {
        if (!(*entries)[i]) continue;
        last = &*(*entries)[i];
        break;
      }
    }
    for (size_t i = 0; i < count; ++i)
      if (kept[i] == Kept::Look) kept[i] = look((*entries)[i]);
  } else {
    for (size_t i = 0; i < count; ++i) {
      kept[i] = first_look((*entries)[i]);
      if (kept[i] == Kept::Look) kept[i] = look((*entries)[i]);
    }
  }
  auto digest_at = [&](size_t position) -> std::optional<model::Digest> {
    return position < digests.size() ? digests[position] : std::nullopt;
  };
  if (in_order) {
    // Files and folders apart, each in listing order, moved piece by piece.
    std::vector<std::pair<uint32_t, uint32_t>> first(pieces);  // each piece's first file and folder
    uint32_t files = 0, folders = 0;
    for (size_t k = 0; k < pieces; ++k) {
      first[k] = {files, folders};
      for (size_t i = k * kListingPiece; i < std::min(count, (k + 1) * kListingPiece); ++i) {
        files += kept[i] == Kept::File;
        folders += kept[i] == Kept::Folder;
      }
    }
    out.files.resize(files);
    out.folders.resize(folders);
    if (with_digests) out.digests.resize(files);
    base::Pool::shared().for_each(pieces, [&](size_t k) {
      auto [file, folder_at] = first[k];
      for (size_t i = k * kListingPiece; i < std::min(count, (k + 1) * kListingPiece); ++i) {
        if (kept[i] == Kept::File) {
          if (with_digests) out.digests[file] = digest_at(i);
          out.files[file++] = std::move(*(*entries)[i]);
        } else if (kept[i] == Kept::Folder) {
          out.folders[folder_at++] = std::move(*(*entries)[i]);
        }
      }
    });
    return out;
  }
  std::vector<uint32_t> file_at, folder_at;  // positions of the kept entries in the listing
  file_at.reserve(count);
  for (size_t position = 0; position < count; ++position) {
    if (kept[position] == Kept::File) file_at.push_back(static_cast<uint32_t>(position));
    if (kept[position] == Kept::Folder) folder_at.push_back(static_cast<uint32_t>(position));
  }
  // Each entry moves once, from the listing straight to its sorted place.
  auto take_sorted = [&](const std::vector<uint32_t>& at, std::vector<vfs::VfsEntry>& into, bool files) {
    auto order = name_order(at.size(), [&](size_t i) -> std::string_view { return (*entries)[at[i]]->name; });
    into.reserve(order.size());
    if (files && with_digests) out.digests.reserve(order.size());
    for (uint32_t i : order) {
      into.push_back(std::move(*(*entries)[at[i]]));
      if (files && with_digests) out.digests.push_back(digest_at(at[i]));
    }
  };
  take_sorted(file_at, out.files, true);
  take_sorted(folder_at, out.folders, false);
  return out;
}

void keep_repeated_links(DirListing& listing, std::unordered_set<vfs::FileIdentity>& linked,
                         std::vector<std::string>& errors) {
  bool demoted = false;
  std::erase_if(listing.folders, [&](vfs::VfsEntry& e) {
    if (!e.metadata.through_link || !e.metadata.identity) return false;
    if (linked.insert(*e.metadata.identity).second) return false;
    errors.push_back(fmt::format(
        "symbolic link {} leads to a folder already listed through another link; kept as a link, not descended",
        e.path.string()));
    e.metadata.kind = vfs::EntryKind::Link;
    e.metadata.through_link = false;
    e.metadata.size = 0;
    e.metadata.identity.reset();
    listing.files.push_back(std::move(e));
    if (!listing.digests.empty()) listing.digests.emplace_back();
    demoted = true;
    return true;
  });
  if (demoted) sort_files(listing);
}

namespace {

constexpr size_t kHashBuffer = 128 * 1024;
// Files at least this large hash their subtrees on the pool, a batch of
// subtrees per read, so one big file does not leave the other cores idle.
constexpr uint64_t kParallelFile = 8 << 20;
constexpr size_t kParallelBatch = 16 * base::Blake3TreeHasher::kSubtree;

// The one batch buffer of the reads that spread over the pool, lent to one
// file at a time and kept for the next: a buffer per pass (both sides' scans
// run at once) faulted in all its pages for every pass that met a large file.
// A large file that finds it lent reads as a smaller one does, on its own
// thread; the one spread over the pool keeps the other cores busy.
class BatchLease {
 public:
  BatchLease() {
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    if (s.lent) return;
    if (!s.buf) s.buf = std::make_unique_for_overwrite<std::byte[]>(kParallelBatch);
    s.lent = true;
    buf_ = s.buf.get();
  }
  ~BatchLease() {
    if (!buf_) return;
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    s.lent = false;
  }
  BatchLease(const BatchLease&) = delete;
  BatchLease& operator=(const BatchLease&) = delete;
  // False when another file holds the buffer.
  bool held() const { return buf_ != nullptr; }
  std::span<std::byte> bytes() const { return std::span(buf_, kParallelBatch); }

 private:
  struct Shelf {
    std::mutex mutex;
    std::unique_ptr<std::byte[]> buf;
    bool lent = false;
  };
  static Shelf& shelf() {
    static auto* s = new Shelf;  // never freed: pool threads may hash until the process ends
    return *s;
  }
  std::byte* buf_ = nullptr;
};

// A length nobody listed: read to the end.
constexpr uint64_t kAnySize = ~uint64_t{0} - 1;

// A file left unhashed, with `defer_sparse`, for holes of at least kSparseHoles.
struct LeftSparse {};
using HashResult = std::variant<model::Digest, std::string, LeftSparse>;

// Reads no more than the listed size and one byte beyond it: a file that
// never ends (a pseudo file, one still being written) cannot hold the scan,
// and one whose length moved is not a file whose bytes we know.
HashResult hash_one(const vfs::Vfs& vfs, const vfs::Path& path, uint64_t listed, bool defer_sparse) {
  auto fail = [&](std::string_view why) { return fmt::format("failed to hash {}: {}", path.string(), why); };
  auto stream = vfs.open_read(path);
  if (!stream) return fail(stream.error().message);
  if (defer_sparse && listed >= kSparseHoles && listed != kAnySize)
    if (auto* z = dynamic_cast<content::KnownZeros*>(stream->get()); z && z->zeros_in_all() >= kSparseHoles)
      return LeftSparse{};
  bool parallel = listed >= kParallelFile && listed != kAnySize;
  // One buffer per thread: clearing a fresh one per file cost more than hashing small files.
  thread_local std::vector<std::byte> buf(kHashBuffer);
  std::optional<BatchLease> batch;
  if (parallel) parallel = batch.emplace().held();
  const std::span<std::byte> room_for = parallel ? batch->bytes() : std::span(buf);
  base::Blake3TreeHasher hasher;
  uint64_t total = 0;
  // A hole of a large sparse file is hashed as the zeros it reads as,
  // without reading it: in whole batches where the batches go over the
  // pool, so that they stay aligned, and as many as the hole holds at once.
  const bool large = listed >= kParallelFile && listed != kAnySize;
  auto* holes = large ? dynamic_cast<content::KnownZeros*>(stream->get()) : nullptr;
  for (bool end = false; !end;) {
    if (holes) {
      const uint64_t zeros = std::min<uint64_t>(holes->known_zeros(), listed - total);
      const uint64_t take = parallel ? zeros - zeros % room_for.size() : zeros;
      if (take > 0) {
        hasher.update_zeros(take);
        holes->pass(take);
        total += take;
        continue;
      }
    }
    // A parallel batch is filled whole (short reads joined), so its subtrees stay aligned.
    size_t filled = 0;
    while (filled < room_for.size()) {
      uint64_t room = listed - total - filled + 1;
      auto n = (*stream)->read(room_for.subspan(filled, static_cast<size_t>(std::min<uint64_t>(room_for.size() - filled, room))));
      if (!n) return fail(n.error().message);
      if (*n == 0) {
        end = true;
        break;
      }
      filled += *n;
      if (total + filled > listed) return fail(fmt::format("it grew during the scan beyond its listed {} bytes", listed));
      if (!parallel) break;
    }
    if (parallel)
      hasher.update_parallel(room_for.first(filled));
    else
      hasher.update(room_for.first(filled));
    total += filled;
  }
  if (total < listed && listed != kAnySize)
    return fail(fmt::format("it shrank during the scan from its listed {} bytes to {}", listed, total));
  return hasher.finalize();
}

// A folder listed ahead of the walk, and the same for each subfolder the
// filter keeps (null where it prunes).
struct Prelisted {
  std::optional<DirListing> listing;
  std::vector<std::string> errors;
  ScanCounters counters;
  std::vector<std::unique_ptr<Prelisted>> children;  // by position in listing->folders
  bool listed = false;
  bool expanded = false;  // children made (no followed folder link among its folders)

  Prelisted() = default;
  Prelisted(const Prelisted&) = delete;
  Prelisted& operator=(const Prelisted&) = delete;
  // Freed through a list of our own: a deep tree's chain of owners would
  // otherwise unwind one nested call per level.
  ~Prelisted() {
    std::vector<std::unique_ptr<Prelisted>> doomed = std::move(children);
    while (!doomed.empty()) {
      std::unique_ptr<Prelisted> last = std::move(doomed.back());
      doomed.pop_back();
      if (!last) continue;
      for (auto& c : last->children) doomed.push_back(std::move(c));
      last->children.clear();
    }
  }
};

// Lists the tree below `path` in parallel, one level at a time, so that the
// numbering walk after it makes no calls to the provider. Level by level
// rather than recursively: depth costs no stack.
// Files up to this size are hashed on the thread that lists their folder, in
// one read; larger ones are read by hash_files.
constexpr uint64_t kSmallFile = 1 << 20;

// Hashes the small files of one folder as it is listed, those the filter keeps.
class HashingVisitor final : public vfs::ListingVisitor {
 public:
  HashingVisitor(const filter::FileFilter& filter, const std::string& rel) : filter_(filter), rel_(rel) {}
  uint64_t small_file_limit() const override { return kSmallFile; }
  void listing(size_t entries) override { digests.resize(entries); }
  bool wants(const vfs::VfsEntry& entry) const override {
    // The name the walk will go by (see sort_listing).
    std::string_view name = entry.name;
    std::optional<vfs::VfsEntry> raw;
    if (name.find("\xEF\xBF\xBD") != std::string_view::npos) {
      raw.emplace(vfs::VfsEntry{entry.name, entry.path, {}});
      use_raw_name(*raw);
      name = raw->name;
    }
    if (name.starts_with(kPartFilePrefix)) return false;
    // Called once per file, on whichever thread inspects it.
    thread_local std::string rel;
    rel.assign(rel_);
    if (!rel.empty()) rel += '/';
    rel += name;
    return !filter_.file_filtered(rel, name, entry.metadata);
  }
  void take(size_t position, const vfs::VfsEntry&, std::span<const std::byte> content) override {
    if (content.size() > kBatchedFile) {
      digests[position] = base::blake3(content);
      return;
    }
    Pending& p = pending_here();
    p.batch.add(content);
    p.positions.push_back(position);
    if (p.batch.count() >= kBatchFiles || p.batch.held() >= kBatchBytes) settle(p);
  }
  // The digests of the files still held in the threads' batches; once the
  // listing has handed over its last file.
  void finish() {
    for (auto& p : pending_) {
      settle(*p);
      shelve(std::move(p->batch));
    }
    pending_.clear();
  }
  std::vector<std::optional<model::Digest>> digests;  // by position in the listing

 private:
  // Small files are hashed in batches, several side by side, on the thread
  // that read them; larger ones fill the vector lanes by themselves.
  static constexpr size_t kBatchedFile = 64 << 10;
  static constexpr size_t kBatchFiles = 128;
  static constexpr size_t kBatchBytes = 256 << 10;
  struct Pending {
    base::Blake3Batch batch;
    std::vector<size_t> positions;
  };
  // Batches between listings, their room kept: a fresh one for each folder
  // and thread grew and faulted in its buffer again.
  struct Shelf {
    std::mutex mutex;
    std::vector<base::Blake3Batch> batches;
  };
  static Shelf& shelf() {
    static auto* s = new Shelf;  // never freed: pool threads may list until the process ends
    return *s;
  }
  static base::Blake3Batch unshelve() {
    {
      Shelf& s = shelf();
      std::lock_guard lock(s.mutex);
      if (!s.batches.empty()) {
        base::Blake3Batch b = std::move(s.batches.back());
        s.batches.pop_back();
        return b;
      }
    }
    base::Blake3Batch b;
    b.reserve(kBatchFiles, kBatchBytes + kBatchedFile);
    return b;
  }
  static void shelve(base::Blake3Batch b) {
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    if (s.batches.size() < kShelved) s.batches.push_back(std::move(b));
  }
  static constexpr size_t kShelved = 32;
  // This thread's batch for this listing.
  Pending& pending_here() {
    thread_local struct {
      uint64_t listing = 0;
      Pending* pending = nullptr;
    } here;
    if (here.listing != id_) {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::make_unique<Pending>(Pending{unshelve(), {}}));
      here = {id_, pending_.back().get()};
    }
    return *here.pending;
  }
  void settle(Pending& p) {
    thread_local std::vector<base::Blake3Digest> out;
    p.batch.finish(out);
    for (size_t k = 0; k < p.positions.size(); ++k) digests[p.positions[k]] = out[k];
    p.positions.clear();
  }
  static inline std::atomic<uint64_t> listings_{0};
  const filter::FileFilter& filter_;
  const std::string& rel_;
  const uint64_t id_ = listings_.fetch_add(1, std::memory_order_relaxed) + 1;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Pending>> pending_;
};

// Files too large to read while their folder is listed are hashed on the
// pool while the rest of the tree is listed: the listing runs on the walk's
// own threads and leaves the pool idle, and hashed after it, the last large
// files kept the other threads waiting. Files that spread over the pool by
// themselves are taken one at a time, as hash_files takes them.
// A file that fails here is left undigested: hash_files reads it again and
// reports the failure in its place.
class EarlyHashes {
 public:
  EarlyHashes(const vfs::Vfs& vfs, const base::CancellationToken* cancel)
      : state_(std::make_shared<State>(vfs, cancel)) {}
  EarlyHashes(const EarlyHashes&) = delete;
  EarlyHashes& operator=(const EarlyHashes&) = delete;
  ~EarlyHashes() { finish(); }

  static bool takes(const vfs::VfsEntry& e) {
    return e.metadata.kind == vfs::EntryKind::File && e.metadata.size > kSmallFile;
  }
  // `path` and `digest` stay put until finish().
  void add(const vfs::Path& path, uint64_t size, std::optional<model::Digest>& digest) {
    {
      std::lock_guard lock(state_->mutex);
      (size >= kParallelFile ? state_->parallel : state_->jobs).push_back(Job{&path, size, &digest});
    }
    // A body hashes files until none is left that it may take; the state
    // outlives bodies that come after finish() and find nothing.
    base::Pool::shared().spawn([state = state_] {
      while (state->run_one()) {
      }
    });
  }
  // Hashes here what no pool thread has taken, then waits for the rest.
  void finish() {
    State& st = *state_;
    while (st.run_one()) {
    }
    std::unique_lock lock(st.mutex);
    st.idle.wait(lock, [&] { return st.running == 0 && st.jobs.empty() && st.parallel.empty(); });
  }

 private:
  struct Job {
    const vfs::Path* path;
    uint64_t size;
    std::optional<model::Digest>* digest;
  };
  struct State {
    State(const vfs::Vfs& v, const base::CancellationToken* c) : vfs(v), cancel(c) {}
    const vfs::Vfs& vfs;
    const base::CancellationToken* cancel;
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<Job> jobs;
    std::vector<Job> parallel;  // one at a time
    bool parallel_busy = false;
    size_t running = 0;

    // False when nothing is left that this thread may take now.
    bool run_one() {
      Job job;
      bool spread = false;
      {
        std::lock_guard lock(mutex);
        if (!jobs.empty()) {
          job = jobs.back();
          jobs.pop_back();
        } else if (!parallel.empty() && !parallel_busy) {
          job = parallel.back();
          parallel.pop_back();
          spread = parallel_busy = true;
        } else {
          return false;
        }
        ++running;
      }
      // Out of memory leaves the file without an early digest: the scan's
      // own hashing takes it again and reports what it finds.
      try {
        if (!(cancel && cancel->is_cancelled())) {
          // A sparse file is left to hash_files, whose caller may need no digest of it.
          auto result = hash_one(vfs, *job.path, job.size, true);
          if (auto* d = std::get_if<model::Digest>(&result)) *job.digest = *d;
        }
      } catch (const std::bad_alloc&) {
      }
      {
        std::lock_guard lock(mutex);
        --running;
        if (spread) parallel_busy = false;
      }
      idle.notify_all();
      return true;
    }
  };
  std::shared_ptr<State> state_;
};

// prelist's queue runs in this many bodies on the walk's threads, each of
// which gives its thread back to the walk after kQueueIdle without work (a
// large folder's pieces may need it) and comes back as a later body.
unsigned queue_bodies() { return 128 * (base::Pool::shared().thread_count() + 1); }
constexpr auto kQueueIdle = std::chrono::milliseconds(4);

std::unique_ptr<Prelisted> prelist(const vfs::Vfs& vfs, const filter::FileFilter& filter, const vfs::Path& path,
                                   const std::string& rel, uint64_t depth,
                                   std::unordered_set<vfs::FileIdentity>& linked, const base::CancellationToken* cancel,
                                   bool hash_small) {
  struct Pending {
    Prelisted* node;
    vfs::Path path;  // empty for the start
    std::string rel;
    uint64_t depth;
    size_t walk_rel;  // where the path below the walk's start begins in `rel`
    bool via_link;
  };
  auto cancelled = [&] { return cancel && cancel->is_cancelled(); };
  std::unique_ptr<vfs::FolderWalk> walk = vfs.walk(path);
  auto root = std::make_unique<Prelisted>();
  // Only where hash_files follows: a scan that hashes nothing reads nothing.
  std::optional<EarlyHashes> early;
  if (hash_small) early.emplace(vfs, cancel);
  // The files the filter keeps, as the numbering will judge them.
  auto hash_early = [&](DirListing& listing, const vfs::Path& folder, const std::string& folder_rel) {
    thread_local std::string rel_path;
    for (size_t i = 0; i < listing.files.size(); ++i) {
      const vfs::VfsEntry& e = listing.files[i];
      if (!EarlyHashes::takes(e)) continue;
      rel_path.assign(folder_rel);
      if (!rel_path.empty()) rel_path += '/';
      rel_path += e.name;
      if (filter.file_filtered(rel_path, e.name, e.metadata)) continue;
      if (listing.digests.size() < listing.files.size()) listing.digests.resize(listing.files.size());
      vfs::VfsEntry& held = listing.files[i];
      if (held.path.empty()) held.path = entry_path(folder, held);
      early->add(held.path, held.metadata.size, listing.digests[i]);
    }
  };
  auto list = [&](Pending& p) {
    const vfs::Path& folder = p.path.empty() ? path : p.path;
    std::string_view below = std::string_view(p.rel).substr(std::min(p.walk_rel, p.rel.size()));
    if (below.starts_with('/')) below.remove_prefix(1);
    std::optional<HashingVisitor> hashing;
    if (hash_small) hashing.emplace(filter, p.rel);
    auto entries = walk->read_dir(folder, below, p.via_link, hashing ? &*hashing : nullptr);
    if (hashing) hashing->finish();
    p.node->listing = sort_listing(vfs, folder, std::move(entries),
                                   hashing ? std::move(hashing->digests) : std::vector<std::optional<model::Digest>>{},
                                   p.node->errors, p.node->counters);
    // A listing with a followed folder link may still take demoted links
    // among its files (keep_repeated_links), which moves them: its files wait.
    if (early && p.node->listing &&
        std::none_of(p.node->listing->folders.begin(), p.node->listing->folders.end(),
                     [](const vfs::VfsEntry& e) { return e.metadata.through_link; }))
      hash_early(*p.node->listing, folder, p.rel);
    p.node->listed = true;
  };
  // The `i`th subfolder of a listed folder, to be listed.
  auto child = [&](Pending& p, size_t i, std::string child_rel) {
    const vfs::VfsEntry& folder = p.node->listing->folders[i];
    return Pending{p.node->children[i].get(), entry_path(p.path.empty() ? path : p.path, folder),
                   std::move(child_rel), p.depth + 1, p.walk_rel, p.via_link || folder.metadata.through_link};
  };
  // The subfolders the filter keeps, in listing order.
  auto expand = [&](Pending& p, std::vector<Pending>& into) {
    auto& folders = p.node->listing->folders;
    p.node->children.resize(folders.size());
    for (size_t i = 0; i < folders.size(); ++i) {
      std::string child_rel = join_rel(p.rel, folders[i].name);
      if (filter.folder_pruned(child_rel, folders[i].name, folders[i].metadata, p.depth + 1)) continue;
      p.node->children[i] = std::make_unique<Prelisted>();
      into.push_back(child(p, i, std::move(child_rel)));
    }
    p.node->expanded = true;
  };
  const Pending start{root.get(), vfs::Path(), rel, depth, rel.size(), false};
  // First a queue of folders on the walk's threads: each folder's subfolders
  // are listed as soon as it is, whatever else is still being listed, so a
  // large folder holds up only what lies below it. A folder with a followed
  // folder link among its folders waits for the walk by levels after it:
  // which of several links to one folder is descended depends on the order
  // of the levels.
  struct Queue {
    std::mutex mutex;
    std::condition_variable more;
    std::vector<Pending> jobs;  // taken from the back: a folder's subfolders soon after it
    size_t busy = 0;            // jobs taken and not done
    bool waiting = false;       // a folder left for the levels
  } q;
  q.jobs.push_back(start);
  auto worker = [&](size_t) {
    std::unique_lock lock(q.mutex);
    for (;;) {
      if (!q.more.wait_for(lock, kQueueIdle, [&] { return !q.jobs.empty() || q.busy == 0 || cancelled(); })) return;
      if (q.jobs.empty() || cancelled()) {
        q.more.notify_all();
        return;
      }
      Pending p = std::move(q.jobs.back());
      q.jobs.pop_back();
      ++q.busy;
      lock.unlock();
      list(p);
      std::vector<Pending> children;
      bool waits = false;
      if (p.node->listing) {
        const auto& folders = p.node->listing->folders;
        waits = std::any_of(folders.begin(), folders.end(), [](const vfs::VfsEntry& e) { return e.metadata.through_link; });
        if (!waits) expand(p, children);
      }
      lock.lock();
      --q.busy;
      q.waiting = q.waiting || waits;
      for (size_t i = children.size(); i-- > 0;) q.jobs.push_back(std::move(children[i]));
      // This worker takes one of them; the others are for those waiting,
      // one each: a wake-up for every waiting thread found most with nothing.
      if (q.busy == 0 || cancelled())
        q.more.notify_all();
      else
        for (size_t i = 1; i < children.size(); ++i) q.more.notify_one();
    }
  };
  const bool queued = !cancelled() && walk->for_each_listing(queue_bodies(), worker);
  if (queued && !q.waiting) {
    if (early) early->finish();
    return root;
  }
  // Level by level from the start: what the queue listed and expanded is
  // passed through; the rest is listed here, and the folders not expanded
  // keep their repeated links in the levels' order before their subfolders
  // are taken, so the same links are kept on every run.
  std::vector<Pending> level{start};
  while (!level.empty() && !cancelled()) {
    std::vector<size_t> unlisted;
    for (size_t i = 0; i < level.size(); ++i)
      if (!level[i].node->listed) unlisted.push_back(i);
    auto list_at = [&](size_t k) { list(level[unlisted[k]]); };
    // A chain of single folders gains nothing from the pool.
    if (unlisted.size() == 1)
      list_at(0);
    else if (!unlisted.empty() && !walk->for_each_listing(unlisted.size(), list_at))
      base::Pool::shared().for_each(unlisted.size(), list_at);
    std::vector<Pending> next;
    for (Pending& p : level) {
      if (!p.node->listing) continue;
      if (p.node->expanded) {
        const auto& folders = p.node->listing->folders;
        for (size_t i = 0; i < folders.size(); ++i)
          if (p.node->children[i]) next.push_back(child(p, i, join_rel(p.rel, folders[i].name)));
        continue;
      }
      keep_repeated_links(*p.node->listing, linked, p.node->errors);
      expand(p, next);
    }
    level = std::move(next);
  }
  if (early) early->finish();
  return root;
}

// One folder on the walk's stack: its subfolders still to visit.
struct Frame {
  FolderId id;
  size_t rel_len = 0;  // this folder's prefix of the walk's one relative-path buffer
  uint64_t depth = 0;
  std::vector<vfs::VfsEntry> folders;
  size_t next = 0;
  uint64_t total = 0;
  bool pushed_vcs = false;
  Prelisted* pre = nullptr;  // this folder's listing made ahead, if any
};

// Lists a folder (or takes its listing made ahead) and takes its files; the
// subfolders wait in the frame. `rel` is the folder's relative path.
Frame enter(ScannedSide& side, FolderId id, const vfs::Path& path, const std::string& rel, uint64_t depth,
            FilterCtx& ctx, Prelisted* pre) {
  Frame f{.id = id, .rel_len = rel.size(), .depth = depth, .pre = pre};
  std::optional<DirListing> listing;
  if (pre) {
    listing = std::move(pre->listing);
    side.errors.insert(side.errors.end(), std::make_move_iterator(pre->errors.begin()),
                       std::make_move_iterator(pre->errors.end()));
    ctx.counters.folders_listed += pre->counters.folders_listed;
  } else {
    listing = read_dir_sorted(*ctx.vfs, path, side.errors, ctx.counters);
    if (listing) keep_repeated_links(*listing, ctx.linked_folders, side.errors);
  }
  if (!listing || listing->incomplete) side.folders[id.index()].incomplete = true;
  if (!listing) return f;
  std::string rel_path = rel;  // each file's relative path in turn
  if (!rel_path.empty()) rel_path += '/';
  const size_t name_at = rel_path.size();
  for (size_t i = 0; i < listing->files.size(); ++i) {
    vfs::VfsEntry& e = listing->files[i];
    rel_path.resize(name_at);
    rel_path += e.name;
    bool out = ctx.filter->file_filtered(rel_path, e.name, e.metadata) || (ctx.vcs && ctx.vcs->ignored(e.path, false));
    if (out) {
      ++ctx.counters.files_filtered;
      side.filtered[id.index()].files.push_back(std::move(e.name));
      continue;
    }
    FileId fid{static_cast<uint32_t>(side.files.size())};
    f.total += e.metadata.size;
    side.paths.add_file(id.value, e);
    model::FileStat stat = file_stat(fid, id, std::move(e.name), e.metadata);
    if (i < listing->digests.size()) stat.digest = listing->digests[i];
    side.files.push_back(std::move(stat));
    side.folders[id.index()].files.push_back(fid);
  }
  f.folders = std::move(listing->folders);
  return f;
}

// Room for the folders listed ahead, taken once: the folder tables of a large
// tree otherwise grow by copying every record several times over.
// What the filter leaves out was never touched, so costs no memory.
void reserve_for(ScannedSide& side, const Prelisted& pre) {
  size_t folders = 0;
  std::vector<const Prelisted*> todo{&pre};
  while (!todo.empty()) {
    const Prelisted* p = todo.back();
    todo.pop_back();
    if (!p->listing) continue;
    folders += p->listing->folders.size();
    for (const auto& c : p->children)
      if (c) todo.push_back(c.get());
  }
  side.folders.reserve(side.folders.size() + folders);
  side.filtered.reserve(side.filtered.size() + folders);
}

// The relative paths of a tree listed ahead are kept in one buffer for the
// numbering on the pool; past this many bytes (a tree thousands of folders
// deep, whose paths grow with the square of its depth) the walk numbers it on
// one thread instead.
constexpr size_t kNumberingPathBytes = size_t{64} << 20;

// Numbers a tree listed ahead as the walk that lists as it goes would:
// folders depth first in name order, each folder's files in name order after
// those of the folders before it. The filter's verdicts and the file records
// are made on the pool; only the folders' own steps run in turn. None when
// the tree's paths are too long to hold at once.
std::optional<uint64_t> number_prelisted(ScannedSide& side, FolderId folder, const std::string& rel, FilterCtx& ctx,
                                         Prelisted& root) {
  constexpr uint32_t kNone = ~uint32_t{0};
  struct Node {
    Prelisted* pre;
    uint32_t parent;    // in `nodes`; kNone for the start
    uint32_t position;  // in the parent's listed folders
    size_t rel_at, rel_len;  // in `rels`
    FolderId id{0};
    uint64_t first_file = 0;
    uint32_t kept = 0;  // files the filter keeps
    uint64_t size = 0;  // of those files
    size_t path_bytes = 0;  // theirs in the side's paths
    size_t first_path = 0;  // where they begin there, after those of the folders before
    std::vector<uint8_t> keep;
  };
  std::vector<Node> nodes;
  std::string rels = rel;
  nodes.push_back(Node{.pre = &root, .parent = kNone, .position = 0, .rel_at = 0, .rel_len = rel.size()});
  // Depth first, in the order the walk enters folders.
  {
    std::vector<std::pair<uint32_t, size_t>> stack{{0, 0}};  // node, next folder position
    while (!stack.empty()) {
      auto& [at, next] = stack.back();
      Prelisted& pre = *nodes[at].pre;
      if (!pre.listing || next == pre.listing->folders.size()) {
        stack.pop_back();
        continue;
      }
      const size_t position = next++;
      Prelisted* child = position < pre.children.size() ? pre.children[position].get() : nullptr;
      if (child == nullptr) continue;  // pruned
      const Node& parent = nodes[at];
      const std::string& name = pre.listing->folders[position].name;
      const size_t rel_at = rels.size();
      if (rels.size() + parent.rel_len + 1 + name.size() > kNumberingPathBytes) return std::nullopt;
      rels.append(rels, parent.rel_at, parent.rel_len);
      if (parent.rel_len != 0) rels += '/';
      rels += name;
      const uint32_t parent_at = at;  // `at` dangles once the stack grows
      nodes.push_back(Node{.pre = child,
                           .parent = parent_at,
                           .position = static_cast<uint32_t>(position),
                           .rel_at = rel_at,
                           .rel_len = rels.size() - rel_at});
      stack.emplace_back(static_cast<uint32_t>(nodes.size() - 1), 0);
    }
  }
  base::Pool& pool = base::Pool::shared();
  // The filter's verdict on every file.
  pool.for_each(nodes.size(), [&](size_t n) {
    Node& node = nodes[n];
    if (!node.pre->listing) return;
    const auto& files = node.pre->listing->files;
    const auto& digests = node.pre->listing->digests;
    node.keep.resize(files.size());
    thread_local std::string rel_path;
    rel_path.assign(rels, node.rel_at, node.rel_len);
    if (!rel_path.empty()) rel_path += '/';
    const size_t name_at = rel_path.size();
    for (size_t i = 0; i < files.size(); ++i) {
      // A file hashed while its folder was listed was kept by the filter then,
      // by the same name, path and facts.
      bool keep = i < digests.size() && digests[i].has_value();
      if (!keep) {
        rel_path.resize(name_at);
        rel_path += files[i].name;
        keep = !ctx.filter->file_filtered(rel_path, files[i].name, files[i].metadata);
      }
      node.keep[i] = keep;
      if (!keep) continue;
      ++node.kept;
      node.size += files[i].metadata.size;
      node.path_bytes += FilePaths::bytes_of(files[i]);
    }
  });
  // The folders in turn: their ids, records, problems and first file ids.
  const uint64_t first_file = side.files.size();
  uint64_t next_file = first_file;
  size_t path_bytes = 0;
  for (Node& node : nodes) {
    Prelisted& pre = *node.pre;
    if (node.parent == kNone) {
      node.id = folder;
    } else {
      Node& parent = nodes[node.parent];
      vfs::VfsEntry& e = parent.pre->listing->folders[node.position];
      node.id = FolderId{static_cast<uint32_t>(side.folders.size())};
      side.paths.add_folder(parent.id.value, e);
      side.folders.push_back(folder_stat(node.id, parent.id, std::move(e.name), e.metadata));
      side.filtered.emplace_back();
      side.folders[parent.id.index()].folders.push_back(node.id);
    }
    side.errors.insert(side.errors.end(), std::make_move_iterator(pre.errors.begin()),
                       std::make_move_iterator(pre.errors.end()));
    ctx.counters.folders_listed += pre.counters.folders_listed;
    if (!pre.listing || pre.listing->incomplete) side.folders[node.id.index()].incomplete = true;
    node.first_file = next_file;  // also where nothing was listed: the chunks find folders by it
    if (!pre.listing) continue;
    // Pruned subfolders, in listing order.
    auto& folders = pre.listing->folders;
    for (size_t i = 0; i < folders.size(); ++i) {
      if (i < pre.children.size() && pre.children[i]) continue;
      ++ctx.counters.folders_filtered;
      side.filtered[node.id.index()].folders.push_back(std::move(folders[i].name));
    }
    ctx.counters.files_filtered += pre.listing->files.size() - node.kept;
    next_file += node.kept;
    node.first_path = path_bytes;
    path_bytes += node.path_bytes;
  }
  const uint64_t total_files = next_file - first_file;
  const size_t paths_at = side.paths.extend(total_files, path_bytes);
  // Each folder's file ids and paths, and the names the filter left out.
  pool.for_each(nodes.size(), [&](size_t n) {
    Node& node = nodes[n];
    if (!node.pre->listing) return;
    auto& files = node.pre->listing->files;
    model::FolderStat& stat = side.folders[node.id.index()];
    stat.files.reserve(node.kept);
    for (uint32_t k = 0; k < node.kept; ++k) stat.files.push_back(FileId{static_cast<uint32_t>(node.first_file + k)});
    size_t fid = node.first_file, at = paths_at + node.first_path;
    for (size_t i = 0; i < files.size(); ++i) {
      if (!node.keep[i]) continue;
      side.paths.place(fid++, node.id.value, at, files[i]);
      at += FilePaths::bytes_of(files[i]);
    }
    for (size_t i = 0; i < files.size(); ++i)
      if (!node.keep[i]) side.filtered[node.id.index()].files.push_back(std::move(files[i].name));
  });
  // The file records, a chunk of the table at a time, each chunk from the
  // folders its ids fall in.
  side.files.append_chunked(
      total_files,
      [&](size_t first, size_t count, std::vector<model::FileStat>& chunk) {
        // The folder holding file `first`: the last with a first file at or before it and files kept.
        auto it = std::upper_bound(nodes.begin(), nodes.end(), first,
                                   [](uint64_t f, const Node& node) { return f < node.first_file; });
        size_t n = static_cast<size_t>(it - nodes.begin()) - 1;
        while (nodes[n].kept == 0 || nodes[n].first_file + nodes[n].kept <= first) ++n;
        uint64_t fid = first;
        while (chunk.size() < count) {
          Node& node = nodes[n++];
          if (node.kept == 0) continue;
          auto& listing = *node.pre->listing;
          // Where file `fid` stands in the listing, past the kept files before
          // it: a large folder fills many chunks, and walking it from its start
          // for each of them cost more than making their records.
          const uint64_t before = fid - node.first_file;
          size_t i = 0;
          if (node.kept == listing.files.size())
            i = before;
          else
            for (uint64_t passed = 0; passed < before; ++i) passed += node.keep[i];
          for (; i < listing.files.size() && chunk.size() < count; ++i) {
            if (!node.keep[i]) continue;
            vfs::VfsEntry& e = listing.files[i];
            model::FileStat& stat = chunk.emplace_back();
            fill_file_stat(stat, FileId{static_cast<uint32_t>(fid)}, node.id, std::move(e.name), e.metadata);
            if (i < listing.digests.size()) stat.digest = listing.digests[i];
            ++fid;
          }
        }
      },
      [&](size_t chunks, const auto& call) { pool.for_each(chunks, call); });
  // The listings are spent. Freeing them reads every entry once more, cold
  // by now: on the pool, not on this thread while the other side waits.
  pool.for_each(nodes.size(), [&](size_t n) { nodes[n].pre->listing.reset(); });
  // Totals from the deepest folders up.
  for (size_t n = nodes.size(); n-- > 0;) {
    Node& node = nodes[n];
    side.folders[node.id.index()].total_size = node.size;
    if (node.parent != kNone) nodes[node.parent].size += node.size;
  }
  return nodes[0].size;
}

}  // namespace

uint64_t scan_folder(ScannedSide& side, FolderId folder, const vfs::Path& path, const std::string& rel,
                     uint64_t depth, FilterCtx& ctx) {
  // Ignore files change what is pruned as the walk goes down; with them the
  // walk lists as it goes.
  std::unique_ptr<Prelisted> pre =
      ctx.vcs ? nullptr
              : prelist(*ctx.vfs, *ctx.filter, path, rel, depth, ctx.linked_folders, ctx.cancel, ctx.hash_small);
  if (pre) {
    reserve_for(side, *pre);
    if (!ctx.number_serially && side.files.size() % base::ChunkedTable<model::FileStat>::kChunk == 0) {
      if (ctx.cancel && ctx.cancel->is_cancelled()) return 0;
      if (auto total = number_prelisted(side, folder, rel, ctx, *pre)) return *total;
    }
  }
  // Paths are kept once, not per level, so memory grows linearly with depth.
  std::string rel_buf = rel;
  std::vector<Frame> stack;
  stack.push_back(enter(side, folder, path, rel_buf, depth, ctx, pre.get()));
  uint64_t result = 0;
  while (!stack.empty()) {
    if (ctx.cancel && ctx.cancel->is_cancelled()) break;
    Frame& top = stack.back();
    if (top.next == top.folders.size()) {
      uint64_t total = top.total;
      side.folders[top.id.index()].total_size = total;
      if (top.pushed_vcs && ctx.vcs) ctx.vcs->pop();
      stack.pop_back();
      if (stack.empty())
        result = total;
      else
        stack.back().total += total;
      continue;
    }
    const size_t position = top.next++;
    vfs::VfsEntry& e = top.folders[position];
    Prelisted* child_pre =
        top.pre && position < top.pre->children.size() ? top.pre->children[position].get() : nullptr;
    rel_buf.resize(top.rel_len);
    if (!rel_buf.empty()) rel_buf += '/';
    rel_buf += e.name;
    const std::string& child_rel = rel_buf;
    uint64_t child_depth = top.depth + 1;
    bool out = ctx.filter->folder_pruned(child_rel, e.name, e.metadata, child_depth) ||
               (ctx.vcs && ctx.vcs->ignored(e.path, true));
    if (out) {
      ++ctx.counters.folders_filtered;
      side.filtered[top.id.index()].folders.push_back(std::move(e.name));
      continue;
    }
    FolderId child{static_cast<uint32_t>(side.folders.size())};
    FolderId parent = top.id;
    side.paths.add_folder(parent.value, e);
    side.folders.push_back(folder_stat(child, parent, std::move(e.name), e.metadata));
    side.filtered.emplace_back();
    side.folders[parent.index()].folders.push_back(child);
    if (ctx.vcs) ctx.vcs->push_dir(*ctx.vfs, e.path);
    // A folder listed ahead is not listed again by its path.
    vfs::Path child_path =
        child_pre || !e.path.empty() ? std::move(e.path) : side.paths.folder_path(child.value);
    // `top` may dangle once the stack grows.
    Frame next = enter(side, child, child_path, child_rel, child_depth, ctx, child_pre);
    next.pushed_vcs = ctx.vcs.has_value();
    stack.push_back(std::move(next));
  }
  return result;
}

base::IoResult<ScannedSide> scan_root_vfs(vfs::SharedVfs vfs, const vfs::Path& root,
                                          std::shared_ptr<const filter::FileFilter> filter,
                                          const base::CancellationToken* cancel, bool hash_small) {
  auto meta = vfs->metadata(root);
  if (!meta) return std::unexpected(meta.error());
  if (meta->kind != vfs::EntryKind::Folder)
    return base::io_error(base::IoErrorKind::InvalidInput, fmt::format("not a directory: {}", root.string()));
  if (!filter) filter = filter::FileFilter::shared_empty();
  ScannedSide side;
  side.folders.push_back(folder_stat(FolderId{0}, std::nullopt, root_name(root), *meta));
  side.filtered.emplace_back();
  side.paths = FilePaths(root);
  side.vfs = vfs;
  FilterCtx ctx{.vfs = vfs, .filter = filter, .cancel = cancel, .hash_small = hash_small};
  if (filter->ignore_vcs()) {
    ctx.vcs = filter::VcsIgnoreStack::for_root(*vfs, root);
    side.errors = filter::unreadable_git_configs();
  }
  scan_folder(side, FolderId{0}, root, std::string(), 0, ctx);
  if (cancel && cancel->is_cancelled()) return base::io_error(base::IoErrorKind::Interrupted, "cancelled");
  side.files_filtered = ctx.counters.files_filtered;
  side.folders_filtered = ctx.counters.folders_filtered;
  side.folders_listed = ctx.counters.folders_listed;
  return side;
}

void hash_files(ScannedSide& side, const base::CancellationToken* cancel, bool defer_sparse) {
  const vfs::Vfs& vfs = *side.vfs;
  // What the listing did not read, in file order; after a scan that hashed
  // as it listed, few files or none, so the results are kept for those only.
  std::vector<uint32_t> unread;
  for (size_t i = 0; i < side.paths.size(); ++i)
    if (!side.files[i].digest) unread.push_back(static_cast<uint32_t>(i));
  std::vector<HashResult> results(unread.size());
  // Taken largest first: a few large files taken last kept one thread busy
  // while the rest of the pool waited.
  auto listed_size = [&](uint32_t at) { return side.files[unread[at]].size.value_or(0); };
  std::vector<uint32_t> by_size(unread.size());
  for (uint32_t at = 0; at < by_size.size(); ++at) by_size[at] = at;
  std::stable_sort(by_size.begin(), by_size.end(),
                   [&](uint32_t a, uint32_t b) { return listed_size(a) > listed_size(b); });
  // A link shown as a link reads as a short text of its own, not its listed size.
  auto read_size = [&](uint32_t at) {
    const model::FileStat& f = side.files[unread[at]];
    return f.link_state == model::LinkState::Link ? kAnySize : f.size.value_or(kAnySize);
  };
  // Files hashed across the pool one after another, each of which spreads
  // over every thread by itself: side by side they only took a batch buffer
  // each, freshly faulted in, for no more threads at work.
  const size_t parallel = static_cast<size_t>(std::find_if(by_size.begin(), by_size.end(), [&](uint32_t at) {
                                                const uint64_t size = read_size(at);
                                                return size < kParallelFile || size == kAnySize;
                                              }) -
                                              by_size.begin());
  auto hash_at = [&](size_t k) {
    if (cancel && cancel->is_cancelled()) return;
    const uint32_t at = by_size[k];
    results[at] = hash_one(vfs, side.paths[unread[at]], read_size(at), defer_sparse);
  };
  base::Pool& pool = base::Pool::shared();
  pool.join([&] { for (size_t k = 0; k < parallel; ++k) hash_at(k); },
            [&] { pool.for_each(unread.size() - parallel, [&](size_t k) { hash_at(parallel + k); }); });
  if (cancel && cancel->is_cancelled()) return;
  for (size_t at = 0; at < unread.size(); ++at) {
    const uint32_t i = unread[at];
    if (auto* d = std::get_if<model::Digest>(&results[at]))
      side.files.mut(i).digest = *d;
    else if (std::holds_alternative<LeftSparse>(results[at]))
      side.sparse.push_back(model::FileId{i});
    else {
      side.errors.push_back(std::move(std::get<std::string>(results[at])));
      side.unreadable.push_back(model::FileId{i});
    }
  }
}

std::variant<model::Digest, std::string> hash_one_file(const vfs::Vfs& vfs, const vfs::Path& path, uint64_t listed) {
  HashResult r = hash_one(vfs, path, listed, false);
  if (auto* d = std::get_if<model::Digest>(&r)) return *d;
  return std::move(std::get<std::string>(r));
}

}  // namespace quibra::core::scan
