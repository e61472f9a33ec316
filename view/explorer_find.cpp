// A panel's find results and the navigation order of both panels' hits.
#include "view/explorer_find.h"

#include <algorithm>
#include <compare>
#include <limits>

#include "view/explorer.h"
#include "view/explorer_paths.h"

namespace quibra::view::explorer {

namespace {

using core::search_query::LineMatch;
using search::ByteHit;

FileOrFolderId of(FileId id) { return FileOrFolderId{id}; }

}  // namespace

// The old results must be cleared first: clear_found needs their opened set to take its entries
// back out of expanded_paths, and assigning a fresh Found would lose it.
void ExplorerPanel::begin_found() {
  clear_found();
  found = Found{};
  ++found_generation;
}

// Does nothing before begin_found, or for a path that is the root or lies outside it. Otherwise
// the count replaces an earlier one for the same path, and the generation rises by one even if the
// count is equal.
void ExplorerPanel::add_found(const Path& given, FileHitCount hits) {
  if (!found) return;
  const Path path = paths::tidy(given);
  if (!paths::starts_with(path, root_path) || paths::same(path, root_path)) return;
  // Up to the first folder already known: its own ancestors are there too.
  std::vector<Path> collected;
  // For /r/a/b/f.txt under the root /r this collects /r/a/b, /r/a and /r.
  for (std::optional<Path> up = paths::parent_of(path); up && paths::starts_with(*up, root_path);
       up = paths::parent_of(*up)) {
    if (found->folders.contains(up->native())) break;
    collected.push_back(*up);
  }
  // Only folders new to the results are opened, so a folder the user collapsed after an earlier
  // hit stays collapsed when another hit below it arrives.
  if (narrowing) open_found_folders(collected);
  for (const Path& p : collected) found->folders.insert(p.native());
  found->files.insert_or_assign(path.native(), hits);
  ++found_generation;
}

// The opened set is read before the reset destroys it. Without results nothing changes, not even
// the generation.
void ExplorerPanel::clear_found() {
  if (!found) return;
  for (const std::string& p : found->opened) expanded_paths.erase(Path(p));
  found.reset();
  ++found_generation;
}

// Results are keyed by path, so the id is first turned into its path text, and an older record of
// the same path gives the same count.
std::optional<FileHitCount> ExplorerPanel::found_hits(FileId f) const {
  if (!found || f.index() >= file_paths.size()) return std::nullopt;
  const auto it = found->files.find(file_paths[f.index()].native());
  if (it == found->files.end()) return std::nullopt;
  return it->second;
}

// Built from the results and not from the tree, so a file the panel has no record of is listed
// too, without an id.
std::vector<FoundFile> ExplorerPanel::found_listing() const {
  std::vector<FoundFile> out;
  if (!found) return out;
  out.reserve(found->files.size());
  for (const auto& [text, hits] : found->files) {
    const auto id = file_path_index.find(text);
    out.push_back({Path(text), hits, id == file_path_index.end() ? std::nullopt : std::optional(id->second)});
  }
  // Component by component: "a/b.txt" before "a.txt".
  std::sort(out.begin(), out.end(), [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  return out;
}

// Files without a record or without a row are left out, such as those below a folder not listed
// yet.
std::vector<FileId> ExplorerPanel::found_files_in_view() const {
  std::vector<FileId> out;
  if (!found || !rows) return out;
  // Row orders sort as the rows do.
  std::vector<std::pair<uint64_t, FileId>> at;
  for (const auto& [text, hits] : found->files) {
    const auto id = file_path_index.find(text);
    if (id == file_path_index.end()) continue;
    if (const std::optional<uint64_t> order = rows->order_of(of(id->second))) at.emplace_back(*order, id->second);
  }
  std::sort(at.begin(), at.end());
  out.reserve(at.size());
  for (const auto& [row, f] : at) out.push_back(f);
  return out;
}

// A folder in the tree loses its collapsed mark, and tree_generation rises only if it had one. A
// folder not in the tree yet is noted in expanded_paths.
void ExplorerPanel::open_found_folders(const std::vector<Path>& list) {
  for (const Path& p : list) {
    if (const std::optional<FolderId> id = folder_at_path(p)) {
      if (collapsed.erase(*id) > 0) ++tree_generation;
      continue;
    }
    // Created expanded once its parent is listed. Folders that exist are not
    // recorded, so clearing the results does not collapse them again.
    if (expanded_paths.emplace(p, true).second && found) found->opened.insert(p.native());
  }
}

// Opens the way to the hits whether or not narrowing is on. The results stay as they are, so
// found_generation does not rise.
void ExplorerPanel::reveal_found() {
  if (!found) return;
  open_found_folders(std::vector<Path>(found->folders.begin(), found->folders.end()));
}

void ExplorerPanel::set_found_narrowing(bool on) {
  if (on == narrowing) return;
  narrowing = on;
  // Hits that arrived while narrowing was off opened no folders, so all of them are opened here.
  // Turning it off collapses nothing.
  if (on && found) open_found_folders(std::vector<Path>(found->folders.begin(), found->folders.end()));
  ++found_generation;
}

namespace {

// Where a hit falls within its file, and its place among equal rows.
struct OrderKey {
  uint32_t panel = 0;
  double y = 0;
  uint32_t row = 0;
  uint64_t first = 0;   // text: the line; hex: 0
  uint64_t second = 0;  // text: the start byte; hex: the offset
  // Index into the unsorted hits, so that the sort moves small keys and the hits are fetched
  // afterwards.
  size_t hit = 0;
};

std::optional<uint64_t> distance(const search::SearchHit& a, const search::SearchHit& b) {
  if (a.index() != b.index()) return std::nullopt;
  if (const auto* t = std::get_if<LineMatch>(&a)) {
    const uint32_t other = std::get<LineMatch>(b).line;
    return t->line > other ? t->line - other : other - t->line;
  }
  const uint64_t x = std::get<ByteHit>(a).start, y = std::get<ByteHit>(b).start;
  return x > y ? x - y : y - x;
}

}  // namespace

const std::vector<HitRef<ListedFile>>& explorer_search_ordered(FileSearchState& state, ExplorerOrderCache& cache,
                                                               std::array<const ExplorerPanel*, 2> panels) {
  ExplorerOrderCache::Key key{state.revision(), {}, {}};
  for (size_t p = 0; p < 2; ++p) {
    if (!panels[p]) continue;
    key.rows[p] = panels[p]->rows_generation;
    // The serial is needed beside the generation: another panel put in the same slot may stand at
    // the same rows_generation.
    key.panels[p] = panels[p]->serial;
  }
  if (cache.built_for == key) return state.ordered();

  std::vector<HitRef<ListedFile>> hits = state.iter_hits();
  std::vector<OrderKey> keys;
  keys.reserve(hits.size());
  // Hits come owner by owner: one row look-up per file.
  std::optional<ListedFile> asked;
  std::optional<double> top;
  for (size_t i = 0; i < hits.size(); ++i) {
    const HitRef<ListedFile>& h = hits[i];
    const uint32_t p = h.owner.panel;
    // The panel number is checked before it indexes the array of two.
    if (p > 1 || !panels[p] || !panels[p]->rows) continue;
    const ExplorerPanel& panel = *panels[p];
    // For a file without a row, top stays empty, and its further hits are skipped without another
    // look-up.
    if (asked != h.owner) {
      asked = h.owner;
      top.reset();
      if (const auto at = panel.rows->locate(of(h.owner.file))) top = at->first;
    }
    if (!top) continue;
    OrderKey k{p, *top, 0, 0, 0, i};
    if (const auto* t = std::get_if<LineMatch>(&h.hit)) {
      const SoloView* view = panel.content_view(h.owner.file);
      // Without a view the line number stands in for the display row.
      k.row = view ? view->buffer_to_display(t->line, t->start, layer::Bias::Right).row : t->line;
      k.first = t->line;
      k.second = t->start;
    } else {
      const uint64_t offset = std::get<ByteHit>(h.hit).start;
      // Clamped because a plain cast would wrap and sort a far offset early. Rows made equal by
      // the clamp are still told apart by the full offset in second.
      k.row = uint32_t(std::min<uint64_t>(offset, std::numeric_limits<uint32_t>::max()));
      k.second = offset;
    }
    keys.push_back(k);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const OrderKey& a, const OrderKey& b) {
    if (a.panel != b.panel) return a.panel < b.panel;
    // A plain < on doubles is no strict weak order once a NaN is involved; strong_order is a total
    // order.
    if (const auto c = std::strong_order(a.y, b.y); c != 0) return c < 0;
    return std::tie(a.row, a.first, a.second) < std::tie(b.row, b.first, b.second);
  });
  std::vector<HitRef<ListedFile>> ordered;
  ordered.reserve(keys.size());
  for (const OrderKey& k : keys) ordered.push_back(std::move(hits[k.hit]));

  // The current hit stays on itself, else on the nearest hit of its file,
  // else on the first.
  std::optional<HitRef<ListedFile>> current = state.current();
  if (ordered.empty()) {
    current.reset();
  } else if (current && std::find(ordered.begin(), ordered.end(), *current) == ordered.end()) {
    const HitRef<ListedFile>* best = nullptr;
    uint64_t best_distance = 0;
    for (const HitRef<ListedFile>& h : ordered) {
      if (h.owner != current->owner) continue;
      const std::optional<uint64_t> d = distance(current->hit, h.hit);
      if (d && (!best || *d < best_distance)) {
        best = &h;
        best_distance = *d;
      }
    }
    // Copied here because best points into ordered, which is moved away next.
    current = best ? *best : ordered.front();
  }
  state.set_ordered(std::move(ordered));
  state.set_current(std::move(current));
  cache.built_for = key;
  return state.ordered();
}

}  // namespace quibra::view::explorer
