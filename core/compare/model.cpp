/*
 * Checked access to a session's tables, plus what is derived from them: folder paths, the link
 * between a moved item's two pairings, and the look-up of forced pairings. Item look-ups test
 * their index with an invariant first, and the non-const ones go through `mut` so that a write
 * keeps to the tables' copy-on-write scheme. AlignOverrides holds one list and, per side, two
 * indexes of positions in that list, so list and indexes have to change together. `manual_seeds`
 * walks that list and turns folder ids into paths by the same parent walk that serves
 * `folder_relative_path`.
 */
#include "core/compare/model.h"

#include <chrono>

#include "core/compare/rich.h"

namespace quibra::core::model {

std::string FileOrFolderId::debug() const {
  return std::visit(
      [](auto id) {
        // The lambda is instantiated once per id type, so another alternative in the variant would
        // also read "Folder" unless it is told apart here.
        const char* v = std::is_same_v<decltype(id), FileId> ? "File" : "Folder";
        return std::string(v) + "(" + id.debug() + ")";
      },
      value);
}

Timestamp Timestamp::from(vfs::SystemTime t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1'000'000'000;
  int64_t rem = ns % 1'000'000'000;
  // Integer division truncates toward zero, so a time before the epoch leaves a negative
  // remainder, which the unsigned `nanos` cannot hold. One second is borrowed: -1 ns divides into
  // 0 s and -1 ns, and becomes -1 s and 999'999'999 ns. With `nanos` kept in that range, comparing
  // field by field orders timestamps by time.
  if (rem < 0) {
    rem += 1'000'000'000;
    --secs;
  }
  return Timestamp{secs, static_cast<uint32_t>(rem)};
}

std::string_view pair_status_word(PairStatus status) {
  // Indexed by the enum's numeric value, so the words must stay in the order of PairStatus, and
  // the bound below must grow with them.
  static constexpr std::string_view kWords[] = {"identical", "different", "left only", "right only", "moved"};
  auto i = static_cast<size_t>(status);
  QUIBRA_INVARIANT(i < 5, "a pair status is one of five");
  return kWords[i];
}

const FolderStat& SessionSide::folder(FolderId id) const {
  QUIBRA_INVARIANT(id.index() < folders.size(), "folder id in range");
  return folders[id.index()];
}
const FileStat& SessionSide::file(FileId id) const {
  QUIBRA_INVARIANT(id.index() < files.size(), "file id in range");
  return files[id.index()];
}
// Overload resolution picks this one for any non-const side, even if the caller only reads; `mut`
// may then clone a chunk. Read through a const reference where no write is meant.
FolderStat& SessionSide::folder(FolderId id) {
  QUIBRA_INVARIANT(id.index() < folders.size(), "folder id in range");
  return folders.mut(id.index());
}
FileStat& SessionSide::file(FileId id) {
  QUIBRA_INVARIANT(id.index() < files.size(), "file id in range");
  return files.mut(id.index());
}

// ---- AlignOverrides

uint64_t AlignOverrides::place_key(OverrideKind kind, FolderId folder, std::string_view name) {
  // Different places may share a key, so `holding` compares the real fields after a hit. The side
  // is left out of the key because each side has its own map; that is why `swap_sides` can
  // exchange the maps without rehashing.
  return std::hash<std::string_view>()(name) * 0x9e3779b97f4a7c15ull ^ (uint64_t{folder.index()} << 8) ^
         static_cast<uint64_t>(kind);
}

size_t AlignOverrides::insert(AlignOverride o) {
  // The position the override will take in the list. The loop reads the names from `o`, so the
  // move into the list has to come last.
  const auto n = static_cast<uint32_t>(list_.size());
  for (size_t s = 0; s < 2; ++s) {
    auto& index = by_folder_[s];
    size_t f = o.places[s].folder.index();
    // The folder index is used directly as the slot number, so folders without overrides below the
    // highest one get empty lists.
    if (f >= index.size()) index.resize(f + 1);
    index[f].push_back(n);
    by_place_[s].emplace(place_key(o.kind, o.places[s].folder, o.places[s].name), n);
  }
  list_.push_back(std::move(o));
  return n;
}

std::optional<std::pair<size_t, const AlignOverride*>> AlignOverrides::holding(OverrideKind kind, SideId side,
                                                                               FolderId folder,
                                                                               std::string_view name) const {
  QUIBRA_INVARIANT(side.value < 2, "a side is 0 or 1");
  // Equal keys come back in no promised order, so the lowest number is tracked explicitly. When
  // several overrides claim one place, the earliest in the list wins.
  std::optional<uint32_t> first;
  const auto [from, to] = by_place_[side.index()].equal_range(place_key(kind, folder, name));
  for (auto it = from; it != to; ++it) {
    const AlignOverride& o = list_[it->second];
    if (o.kind == kind && o.places[side.index()].folder == folder && o.places[side.index()].name == name &&
        (!first || it->second < *first))
      first = it->second;
  }
  if (!first) return std::nullopt;
  // The pointer goes into the list's own storage: a later `insert` or `reindex` can leave it
  // dangling, while the number stays right until the list is renumbered.
  return std::pair{static_cast<size_t>(*first), &list_[*first]};
}

void AlignOverrides::reindex() {
  // The list is moved aside first because `insert` appends to `list_` while refilling the indexes.
  // Relative order is kept, so the oldest of several matches stays the one found.
  std::vector<AlignOverride> taken = std::move(list_);
  list_.clear();
  by_folder_[0].clear();
  by_folder_[1].clear();
  by_place_[0].clear();
  by_place_[1].clear();
  for (auto& o : taken) insert(std::move(o));
}

void AlignOverrides::swap_sides() {
  for (auto& o : list_) std::swap(o.places[0], o.places[1]);
  // Overrides keep their positions, so the numbers in the indexes stay true and exchanging the two
  // sides' containers is enough.
  std::swap(by_folder_[0], by_folder_[1]);
  std::swap(by_place_[0], by_place_[1]);
}

// ---- Session

const SessionSide& Session::side(SideId s) const {
  QUIBRA_INVARIANT(s.value < 2, "a side is 0 or 1");
  return sides[s.index()];
}
SessionSide& Session::side(SideId s) {
  QUIBRA_INVARIANT(s.value < 2, "a side is 0 or 1");
  return sides[s.index()];
}

const FolderAlign& Session::root_align() const {
  QUIBRA_INVARIANT(!folder_aligns.empty(), "the root FolderAlign is created before scanning");
  return folder_aligns[0];
}

const FolderAlign& Session::folder_align(FolderAlignId id) const {
  QUIBRA_INVARIANT(id.index() < folder_aligns.size(), "folder align id in range");
  return folder_aligns[id.index()];
}
const FileAlign& Session::file_align(FileAlignId id) const {
  QUIBRA_INVARIANT(id.index() < file_aligns.size(), "file align id in range");
  return file_aligns[id.index()];
}
FolderAlign& Session::folder_align(FolderAlignId id) {
  QUIBRA_INVARIANT(id.index() < folder_aligns.size(), "folder align id in range");
  return folder_aligns.mut(id.index());
}
FileAlign& Session::file_align(FileAlignId id) {
  QUIBRA_INVARIANT(id.index() < file_aligns.size(), "file align id in range");
  return file_aligns.mut(id.index());
}

namespace {

template <const std::string& (*Name)(const FolderStat&)>
std::filesystem::path path_below_root(const SessionSide& sd, FolderId folder) {
  std::vector<const std::string*> names;
  // Climbs by `parent` and stops at the folder that has none, so the root's own name never enters
  // the path and the root itself gives an empty one. Names are gathered deepest first, hence the
  // reverse walk below. Child lists play no part.
  for (const FolderStat* f = &sd.folder(folder); f->parent; f = &sd.folder(*f->parent)) names.push_back(&Name(*f));
  std::filesystem::path out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) out /= **it;
  return out;
}

const std::string& bytes_of(const FolderStat& f) { return f.name_bytes(); }
const std::string& shown_of(const FolderStat& f) { return f.name; }

}  // namespace

std::filesystem::path Session::folder_relative_path(SideId s, FolderId folder) const {
  return path_below_root<bytes_of>(side(s), folder);
}

std::string Session::folder_display_path(SideId s, FolderId folder) const {
  return path_below_root<shown_of>(side(s), folder).generic_string();
}

namespace {

// The shared shape of ghost_counterpart for files and folders.
template <class AlignT, class ItemId, class AlignIdT>
std::optional<AlignIdT> counterpart(const Session& s, AlignIdT a, const base::ChunkedTable<AlignT>& aligns,
                                    const base::ChunkedTable<std::optional<AlignIdT>>& left_index,
                                    std::optional<FolderId> (*left_parent)(const Session&, ItemId),
                                    const std::vector<AlignIdT>& (*children)(const FolderAlign&)) {
  QUIBRA_INVARIANT(a.index() < aligns.size(), "align id in range");
  const AlignT& p = aligns[a.index()];
  const auto& l = p.sides[0];
  // From ghost to real: the left item's index entry names the pairing that now holds it. An entry
  // naming the ghost itself means there is no other pairing to go to.
  if (p.ghost) {
    if (!l || l->index() >= left_index.size()) return std::nullopt;
    auto r = left_index[l->index()];
    if (r && *r != a) return r;
    return std::nullopt;
  }
  // From real to ghost: only a pairing with both sides can be a move. The ghost is sought where
  // the left item sits on disk, under the pairing of its left parent folder.
  if (!l || !p.sides[1]) return std::nullopt;
  auto f = left_parent(s, *l);
  if (!f || f->index() >= s.folder_align_of[0].size()) return std::nullopt;
  auto g = s.folder_align_of[0][f->index()];
  if (!g) return std::nullopt;
  // Shown under its left folder's own pairing, the item has not moved, so there is no ghost to
  // look for.
  if (p.parent == g) return std::nullopt;
  for (AlignIdT c : children(s.folder_align(*g))) {
    const AlignT& cand = aligns[c.index()];
    if (cand.ghost && cand.sides[0] == l) return c;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AlignId> Session::ghost_counterpart(AlignId align) const {
  if (auto a = std::get_if<FileAlignId>(&align.value)) {
    // The template arguments are spelled out because a lambda converts to a function pointer only
    // when the parameter type is already known, not during deduction.
    auto r = counterpart<FileAlign, FileId, FileAlignId>(
        *this, *a, file_aligns, file_align_of[0],
        [](const Session& s, FileId f) { return s.sides[0].file(f).parent; },
        [](const FolderAlign& fa) -> const std::vector<FileAlignId>& { return fa.files; });
    if (r) return AlignId::file(*r);
    return std::nullopt;
  }
  if (auto a = std::get_if<FolderAlignId>(&align.value)) {
    auto r = counterpart<FolderAlign, FolderId, FolderAlignId>(
        *this, *a, folder_aligns, folder_align_of[0],
        [](const Session& s, FolderId f) { return s.sides[0].folder(f).parent; },
        [](const FolderAlign& fa) -> const std::vector<FolderAlignId>& { return fa.folders; });
    if (r) return AlignId::folder(*r);
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<SeedOverride> Session::manual_seeds() const {
  std::vector<SeedOverride> out;
  for (const auto& o : overrides.list()) {
    if (o.origin.tag != OverrideOrigin::Tag::Manual) continue;
    SeedOverride seed;
    seed.kind = o.kind;
    // A place is the containing folder plus a name, for folder overrides too. In the root the
    // folder's path is empty, so the result is the bare name.
    for (size_t s = 0; s < 2; ++s)
      seed.paths[s] = folder_relative_path(SideId(static_cast<uint32_t>(s)), o.places[s].folder) / o.places[s].name;
    out.push_back(std::move(seed));
  }
  return out;
}

// Defined here because the header only forward-declares the cache type, and `make_shared` needs
// its full definition.
std::shared_ptr<rich::AlignRichCache> Session::new_rich_cache() { return std::make_shared<rich::AlignRichCache>(); }

}  // namespace quibra::core::model
