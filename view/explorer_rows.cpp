// The panel's rows: building them from the tree, keeping the view still
// across rebuilds, and the selection and keyboard moves over them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/invariant.h"
#include "view/explorer.h"
#include "view/explorer_paths.h"
#include "view/roll_build.h"

namespace quibra::view::explorer {

namespace {

using core::model::FileStat;
using core::model::FolderStat;
using item_details::DetailBlock;
using roll::EntryLayout;
using roll::NaturalRollEntry;
using Kind = ListState::Kind;

// Past this many counted entries a folder's block says its counts are short.
constexpr uint64_t kCountLimit = 10'000;
// How far before the end the last row is probed, so that the end itself
// never falls outside the rows.
constexpr double kBeforeEnd = 0.001;

// Only NaN is turned into zero; infinities pass through and are left to the clamp. NaN has to go
// first because comparisons with it are false, so std::clamp would hand it back unchanged.
double finite_or_zero(double y) { return std::isnan(y) ? 0.0 : y; }

}  // namespace

// ---- The tree source

bool ExplorerSource::shown(FileOrFolderId entry) const {
  // Entries are hidden only while there are find results and narrowing is on. A file then shows if
  // it was found or is open inline, a folder if it was found or lies above a file that is open
  // inline.
  if (!panel.found || !panel.narrowing) return true;
  const Found& found = *panel.found;
  if (const FileId* f = std::get_if<FileId>(&entry.value))
    return panel.open_inline.contains(*f) || found.files.contains(panel.file_paths[f->index()].native());
  const Path& path = panel.folder_paths[std::get<FolderId>(entry.value).index()];
  if (found.folders.contains(path.native())) return true;
  // Inline files and the folders above them never disappear.
  return std::any_of(panel.open_inline.begin(), panel.open_inline.end(), [&](FileId f) {
    return f.index() < panel.file_paths.size() && paths::starts_with(panel.file_paths[f.index()], path);
  });
}

// The height is the row height times the number of rows in the view: 3 rows at 16 px take 48 px. A
// file that is closed, or open with no view yet, takes no room. A text view wins over a binary one
// if both exist, and only the text view adds its content width to the leading.
EntryLayout ExplorerSource::content_layout(FileId f) const {
  if (!panel.open_inline.contains(f)) return {};
  const double h = panel.content_row_height;
  const auto lead = panel.content_leadings.find(f);
  const float leading = lead == panel.content_leadings.end() ? 0.0f : lead->second;
  if (const auto it = panel.content_views.find(f); it != panel.content_views.end())
    return {h * it->second.row_count(), leading + it->second.content_width};
  if (const auto it = panel.binary_views.find(f); it != panel.binary_views.end())
    return {h * it->second.display_rows(), leading};
  return {};
}

std::pair<uint16_t, float> ExplorerSource::detail_layout(FileOrFolderId entry, uint16_t depth,
                                                         const NaturalRowMetrics& metrics,
                                                         roll::LayoutBudget& budget) const {
  if (!panel.details.shows(entry)) return {0, 0.0f};
  const std::optional<DetailBlock> block = panel.detail_block(entry);
  if (!block) return {0, 0.0f};
  // The layout call takes budget.remaining down as it measures, and the difference is booked as
  // used. The budget counts as exhausted only if this call spent the last of it: going from 100 to
  // 0 adds 100 and sets the flag, while starting at 0 changes neither.
  const uint64_t before = budget.remaining;
  const item_details::DetailLayout l = item_details::layout(*block, depth, metrics, budget.remaining);
  budget.used += before - budget.remaining;
  if (before != 0 && budget.remaining == 0) budget.exhausted = true;
  return {l.lines, l.width};
}

std::optional<DetailBlock> ExplorerPanel::detail_block(FileOrFolderId entry) const {
  if (!details.shows(entry)) return std::nullopt;
  if (const FileId* f = std::get_if<FileId>(&entry.value)) {
    const auto a = analyses.find(*f);
    item_details::FileFacts facts{side.file(*f), std::nullopt, false};
    if (a != analyses.end()) {
      facts.analysis = a->second;
      facts.analysing = true;
    }
    return item_details::file_block(facts, nullptr, {});
  }
  const FolderId d = std::get<FolderId>(entry.value);
  item_details::FolderFacts facts{std::nullopt, 0, 0, false, side.folder(d)};
  // A folder that is not listed itself gets a block without listing facts, so that unknown counts
  // are not shown as zero.
  if (list_states.at(d.index()).kind == Kind::Listed) {
    facts.listing = item_details::FolderListing{};
    uint64_t counted = 0;
    // The walk uses its own stack instead of recursion, so a deep tree cannot exhaust the call
    // stack. It goes down only through listed folders.
    std::vector<FolderId> stack{d};
    while (!stack.empty()) {
      const FolderId at = stack.back();
      stack.pop_back();
      // This folder was already counted by its parent. What is unknown is what lies inside it, so
      // the totals are marked as short.
      if (list_states.at(at.index()).kind != Kind::Listed) {
        facts.incomplete = true;
        continue;
      }
      const FolderStat& s = side.folder(at);
      facts.folders += uint32_t(s.folders.size());
      facts.files += uint32_t(s.files.size());
      counted += s.folders.size() + s.files.size();
      // The check comes after a folder's entries are added, so the totals can pass the limit:
      // 9,990 plus a folder of 50 gives 10,040 and stops there. Exactly 10,000 still counts as
      // complete.
      if (counted > kCountLimit) {
        facts.incomplete = true;
        break;
      }
      stack.insert(stack.end(), s.folders.begin(), s.folders.end());
    }
  }
  return item_details::folder_block(facts, nullptr, std::nullopt, {});
}

// ---- Building the rows

std::optional<std::pair<FileOrFolderId, double>> ExplorerPanel::anchor_at_scroll() const {
  if (!rows) return std::nullopt;
  // The inner max keeps the upper bound from falling below zero when there are no rows, since
  // std::clamp needs its bounds in order.
  const double y = std::clamp(finite_or_zero(scroll_y), 0.0, std::max(rows->total() - kBeforeEnd, 0.0));
  const auto at = rows->entry_at(y);
  if (!at) return std::nullopt;
  // The offset is taken from the unclamped scroll, so a position past the end is kept. With rows
  // ending at 50 and a scroll of 55, the last row with its top at 40 gets an offset of 15.
  return std::pair{at->first, finite_or_zero(scroll_y) - at->second};
}

// Notes an expanded folder row that still lacks its listing. The two lists may hold a folder twice
// or one that has moved on since, so loading() checks the state again before it relies on an
// entry.
void ExplorerPanel::note_waiting(const NaturalRollEntry& row) {
  const FolderId* d = std::get_if<FolderId>(&row.entry.value);
  if (!d || collapsed.contains(*d)) return;
  const Kind k = list_states[d->index()].kind;
  if (k == Kind::Unlisted) unlisted_rows.push_back(*d);
  if (k == Kind::Listing) listing_rows.push_back(*d);
}

void ExplorerPanel::rows_built_whole(const NaturalRowMetrics& metrics, roll::LayoutBudget& budget) {
  NaturalRoll next = NaturalRoll::flatten(ExplorerSource{*this}, cwd, collapsed, sort, metrics, budget);
  // The roll is replaced as a whole, so its running counters have to be carried over or they would
  // start again at each full build.
  if (rows) {
    next.flattens += rows->flattens;
    next.splices = rows->splices;
    next.relabels = rows->relabels;
  }
  rows = std::move(next);
  unlisted_rows.clear();
  listing_rows.clear();
  for (const NaturalRollEntry& e : rows->tree) note_waiting(e);
  rows->measured_bytes = budget.used;
  rows->estimated = budget.exhausted;
}

// Brings the existing rows up to date from row_changes and the changed folders in collapsed, and
// tells whether anything changed. Children are spliced first, then single rows are refreshed,
// among them the rows of the spliced folders.
bool ExplorerPanel::rows_spliced(const NaturalRowMetrics& metrics, roll::LayoutBudget& budget) {
  const ExplorerSource source{*this};
  // Shallow folders first: a splice there may take the rows below along.
  std::vector<std::pair<int, FolderId>> folders;
  // cwd has no row of its own, so it gets depth -1 and sorts ahead of the folders at depth 0. A
  // folder without a row is skipped, as there is nothing on show to splice.
  const auto add = [&](FolderId f) {
    if (f == cwd) {
      folders.emplace_back(-1, f);
    } else if (const std::optional<uint32_t> row = rows->row_of(FileOrFolderId{f})) {
      folders.emplace_back(int(rows->at_row(*row)->depth), f);
    }
  };
  for (const FolderId f : row_changes.folders) add(f);
  for (const FolderId f : collapsed.changes()) add(f);
  std::sort(folders.begin(), folders.end());
  // A folder can be named both by a listing change and by a collapse. It then has the same depth
  // twice, so after sorting the two pairs are neighbours and one is removed.
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  bool changed = false;
  std::vector<NaturalRollEntry> added;
  std::vector<FileOrFolderId> again = std::move(row_changes.rows);
  for (const auto& [depth, f] : folders) {
    // The |= always makes the call on its right. With a short-circuiting or, the splices after the
    // first change would be skipped.
    changed |= rows->splice_children(source, f, collapsed, sort, metrics, budget, added);
    // Its own row: expanded or not, it may start waiting for a listing.
    if (f != cwd) again.push_back(FileOrFolderId{f});
  }
  for (const NaturalRollEntry& e : added) note_waiting(e);
  std::sort(again.begin(), again.end());
  again.erase(std::unique(again.begin(), again.end()), again.end());
  for (const FileOrFolderId& e : again) {
    changed |= rows->refresh_row(source, e, metrics, budget);
    if (const std::optional<uint32_t> row = rows->row_of(e)) note_waiting(*rows->at_row(*row));
  }
  std::erase_if(listing_rows, [&](FolderId f) { return list_states[f.index()].kind != Kind::Listing; });
  // A splice measures only part of the rows, so its cost is added to the earlier total, and an
  // estimate made earlier still marks the rows as estimated.
  rows->measured_bytes += budget.used;
  rows->estimated = rows->estimated || budget.exhausted;
  return changed;
}

// Brings the rows in line with the panel's state and does nothing if neither the key nor the noted
// changes differ. Otherwise it picks the cheapest build that is still correct, puts the view back
// on its anchor, and settles a saved anchor and a first focus that were waiting for rows.
void ExplorerPanel::sync(const NaturalRowMetrics& metrics) {
  const RowsKey key{metrics.key(),      listing_generation, tree_generation, content_generation,
                    details.generation, found_generation,   cwd,             sort,
                    found.has_value() && narrowing};
  const bool changes = !row_changes.empty() || collapsed.changed();
  if (rows && rows_key && *rows_key == key && !changes) return;

  // This must be read before the build, because without a stored anchor it is worked out from the
  // old rows.
  const std::optional<std::pair<FileOrFolderId, double>> keep = scroll_anchor ? scroll_anchor : anchor_at_scroll();
  roll::LayoutBudget budget = metrics.budget();
  enum class Build { Whole, Relayout, Splice };
  // Splicing is the default, and each test below looks for a reason it will not do. Their order
  // matters: the later ones rely on the rows existing, on the same cwd and sort, and on the change
  // counts adding up.
  Build build = Build::Splice;
  if (!rows || !rows_key || rows_key->cwd != cwd || !(rows_key->sort == sort) || collapsed.changed_everything() ||
      row_changes.whole) {
    build = Build::Whole;
  } else if ((key.narrowed || rows_key->narrowed) && (changes || !rows_key->same_tree(key))) {
    // Find results decide which rows show: not worth following row by row.
    build = Build::Whole;
  } else if (listing_generation - rows_key->listing_generation != row_changes.listings ||
             content_generation - rows_key->content_generation != row_changes.contents ||
             details.generation - rows_key->details_generation != row_changes.details) {
    // The generations and the counts in row_changes rise together. If the generation went from 7
    // to 9 with two listings noted, the notes are complete. If it went to 10, one change left no
    // note and a splice would miss it.
    build = Build::Whole;  // changed somewhere nobody said
  } else if (!(rows_key->metrics == key.metrics)) {
    // New metrics alter the size of the rows but not which rows there are, so measuring them again
    // is enough unless the tree changed as well.
    build = changes ? Build::Whole : Build::Relayout;
  } else if (row_changes.every_row) {
    build = row_changes.folders.empty() && !collapsed.changed() ? Build::Relayout : Build::Whole;
  } else if (row_changes.folders.size() + collapsed.changes().size() > std::max<size_t>(1024, rows->size() / 4)) {
    // With 2,000 rows the limit is 1,024 changed folders, with 10,000 rows it is 2,500.
    build = Build::Whole;
  }

  const ExplorerSource source{*this};
  // A whole build and a relayout always count as a change. Only a splice can find that nothing
  // differed, and then rows_generation and the scroll stay as they are.
  bool changed = true;
  const Clock::time_point started = Clock::now();
  switch (build) {
    case Build::Whole:
      rows_built_whole(metrics, budget);
      break;
    case Build::Relayout:
      rows->relayout(source, metrics, budget);
      rows->measured_bytes = budget.used;
      rows->estimated = budget.exhausted;
      break;
    case Build::Splice:
      changed = rows_spliced(metrics, budget);
      break;
  }
  if (row_changes.listings > 0) listing_rows_time = Clock::now() - started;
  // The notes are dropped only now, because the choice of build and the splice both read them.
  // Left in place, they would make the next sync work again.
  row_changes = RowChanges{};
  collapsed.forget_changes();
  if (changed) ++rows_generation;

  if (keep && changed) {
    // When no position comes back for the anchor, scroll_y and scroll_anchor keep their values.
    if (const std::optional<double> y = roll::restore_anchor(*rows, *keep)) {
      scroll_y = *y;
      scroll_anchor = keep;
    }
  }
  rows_key = key;
  // This runs after the view was put back, so a restored place has the last word on the scroll.
  apply_pending_anchor();

  if (focus_first_when_listed) {
    if (focus || content_focus) {
      focus_first_when_listed = false;
    } else if (list_states[cwd.index()].kind == Kind::Listing) {
      // A merge in slices: the first row so far need not be the first.
    } else if (rows->size() == 0) {
      // An empty folder has no row to focus, so the wish ends here unless the folder still has to
      // be listed.
      const Kind k = list_states[cwd.index()].kind;
      focus_first_when_listed = k == Kind::Unlisted || k == Kind::Listing;
    } else if (!place_waits() && std::none_of(awaited.begin(), awaited.end(), [](const NewEntry& a) {
                 return a.state == NewEntry::kAwaited || a.state == NewEntry::kFoundBelowUnlisted;
               })) {
      focus = anchor = rows->at_row(0)->entry;
      reset_selection();
      keep_revealing = false;
      focus_first_when_listed = false;
      self_focused_path = entry_path(*focus);
    }
  }
}

// ---- What changed under the rows

void ExplorerPanel::listing_changed(FolderId folder) {
  // Both counters must move together. sync compares how far each has come, and a generation raised
  // alone forces a whole build.
  ++listing_generation;
  ++row_changes.listings;
  list_state_changed(folder, true);
  row_changes.folder(folder);
}

void ExplorerPanel::list_state_changed(FolderId folder, bool was_expandable) {
  if (!rows) return;  // the first sync builds them whole
  row_changed(FileOrFolderId{folder});
  // A folder that starts or stops being expandable can gain or lose the rows below it, so its
  // children need a splice and not just its own row a refresh.
  if (was_expandable != expandable(folder)) row_changes.folder(folder);
  if (!details.all && details.toggled.empty()) return;
  // A folder's block counts the listed folders below it.
  for (std::optional<FolderId> up = side.folder(folder).parent; up && *up != cwd; up = side.folder(*up).parent)
    if (details.shows(FileOrFolderId{*up})) row_changed(FileOrFolderId{*up});
}

void ExplorerPanel::content_changed(FileId file) {
  ++content_generation;
  ++row_changes.contents;
  row_changed(FileOrFolderId{file});
}

void ExplorerPanel::toggle_details(FileOrFolderId entry) {
  details.toggle(entry);
  // sync checks this count against the change in details.generation, so it has to be raised with
  // each toggle for the single row to be enough.
  ++row_changes.details;
  row_changed(entry);
}

void ExplorerPanel::set_details_all(bool value) {
  details.set_all(value);
  ++row_changes.details;
  row_changes.every_row = true;
}

void ExplorerPanel::set_scroll(double y) {
  if (!rows) return;
  // The limit is the end of the rows, not the end less the height of the view. The anchor is then
  // taken again from the new position, so the next build holds the view there and not at the old
  // place.
  scroll_y = std::clamp(finite_or_zero(y), 0.0, std::max(rows->total(), 0.0));
  scroll_anchor = anchor_at_scroll();
}

bool ExplorerPanel::correct_layout_in_range(const NaturalRowMetrics& metrics, double top, double bottom) {
  if (!rows) return false;
  return rows->correct_layout_in_range(ExplorerSource{*this}, metrics, top, bottom);
}

bool ExplorerPanel::loading() const {
  // cwd has no row, so its own state is checked apart from the two lists of waiting rows.
  if (list_states[cwd.index()].kind != Kind::Listed) return true;
  if (!rows) return false;
  const auto waits = [&](FolderId f, Kind k) {
    return list_states[f.index()].kind == k && !collapsed.contains(f) && rows->has_row(FileOrFolderId{f});
  };
  return std::any_of(listing_rows.begin(), listing_rows.end(), [&](FolderId f) { return waits(f, Kind::Listing); }) ||
         std::any_of(unlisted_rows.begin(), unlisted_rows.end(), [&](FolderId f) { return waits(f, Kind::Unlisted); });
}

bool ExplorerPanel::take_reveal_owed() {
  // The flag is cleared as it is read, so one request leads to one reveal. While listings are
  // still due, rows may be added above the focus, so revealing goes on.
  const bool owed = std::exchange(reveal_owed, false);
  if (owed) keep_revealing = focus.has_value() && rows.has_value() && loading();
  return owed;
}

// ---- Selection

std::optional<uint32_t> ExplorerPanel::focus_row_index() const {
  if (!focus || !rows) return std::nullopt;
  return rows->row_of(*focus);
}

void ExplorerPanel::focus_row(FileOrFolderId entry) {
  focus = anchor = entry;
  reset_selection();
  keep_revealing = false;
}

std::vector<FileOrFolderId> ExplorerPanel::selected() const {
  // The focus is kept apart from selection, which holds the other selected entries. A lone focus
  // is returned even if it has no row, whereas with more entries selected those without a row are
  // left out.
  if (selection.empty() || !rows) return focus ? std::vector{*focus} : std::vector<FileOrFolderId>{};
  // Row orders sort as the rows do: no seek needed.
  std::vector<std::pair<uint64_t, FileOrFolderId>> at;
  at.reserve(selection.size() + 1);
  const auto add = [&](FileOrFolderId e) {
    if (const std::optional<uint64_t> order = rows->order_of(e)) at.emplace_back(*order, e);
  };
  if (focus) add(*focus);
  for (const FileOrFolderId& e : selection) add(e);
  std::sort(at.begin(), at.end());
  std::vector<FileOrFolderId> out;
  out.reserve(at.size());
  for (const auto& [order, e] : at) out.push_back(e);
  return out;
}

// Counts by the same rules as selected(), but without sorting or building the list.
size_t ExplorerPanel::selected_count() const {
  if (selection.empty() || !rows) return focus ? 1 : 0;
  size_t n = focus && rows->has_row(*focus) ? 1 : 0;
  for (const FileOrFolderId& e : selection) n += rows->has_row(e);
  return n;
}

void ExplorerPanel::select(FileOrFolderId entry) {
  content_focus.reset();
  focus_row(entry);
}

void ExplorerPanel::clear_selection() {
  focus.reset();
  anchor.reset();
  pending_focus_path.reset();
  pending_anchor_path.reset();
  reset_selection();
  keep_revealing = false;
}

void ExplorerPanel::select_all() {
  if (!rows || rows->size() == 0) return;
  // A focus that has a row stays where it is. With rows a, b, c and the focus on b, the anchor
  // becomes a and selection holds a and c.
  if (!focus || !rows->has_row(*focus)) focus = rows->at_row(0)->entry;
  anchor = rows->at_row(0)->entry;
  reset_selection();
  for (const NaturalRollEntry& e : rows->tree)
    if (e.entry != *focus) selection.insert(e.entry);
  content_focus.reset();
}

void ExplorerPanel::toggle_selected(FileOrFolderId entry) {
  content_focus.reset();
  // An entry other than the focus just leaves the selection, and the next range starts from the
  // focus.
  if (selection.erase(entry)) {
    anchor = focus;
    return;
  }
  // Removing the focus hands it to the selected entry above, or to the one below if it was the
  // first. With b, d, f selected, removing d moves the focus to b and removing b moves it to d.
  // The new focus is erased from selection so that it is not held twice. With no neighbour, or if
  // the focus has no row, everything is cleared.
  if (focus == entry) {
    const std::vector<FileOrFolderId> list = selected();
    const auto at = std::find(list.begin(), list.end(), entry);
    std::optional<FileOrFolderId> next;
    if (at != list.end()) {
      const size_t i = size_t(at - list.begin());
      if (i > 0) next = list[i - 1];
      else if (list.size() > 1) next = list[1];
    }
    if (next) {
      focus = anchor = *next;
      selection.erase(*next);
    } else {
      focus.reset();
      anchor.reset();
      reset_selection();
    }
    return;
  }
  if (focus) selection.insert(*focus);
  focus = anchor = entry;
}

void ExplorerPanel::select_range_to(FileOrFolderId entry) {
  content_focus.reset();
  // The fixed end is the anchor, and it stays fixed for later ranges. From row 2 to row 5,
  // selection holds rows 2 to 4 and the focus is row 5; a second range to row 1 leaves row 2 in
  // selection and the focus on row 1.
  const FileOrFolderId fixed = anchor ? *anchor : focus ? *focus : entry;
  const std::optional<uint32_t> a = rows ? rows->row_of(fixed) : std::nullopt;
  const std::optional<uint32_t> b = rows ? rows->row_of(entry) : std::nullopt;
  if (!a || !b) {
    select(entry);
    return;
  }
  reset_selection();
  auto c = rows->tree.cursor();
  c.seek_index(std::min(*a, *b));
  for (uint64_t r = std::min(*a, *b); r <= std::max(*a, *b) && !c.at_end(); ++r, c.next())
    if (c.item()->entry != entry) selection.insert(c.item()->entry);
  focus = entry;
  anchor = fixed;
}

bool ExplorerPanel::select_on_press(FileOrFolderId entry) {
  // True means the press left a selection of several entries as it was. A lone focused entry has
  // an empty selection and is selected afresh, which gives false.
  if (!selection.empty() && is_selected(entry)) {
    content_focus.reset();
    return true;
  }
  select(entry);
  return false;
}

bool ExplorerPanel::toggle_on_press(FileOrFolderId entry) {
  // Unlike select_on_press, this does not ask for more than one selected entry.
  if (is_selected(entry)) {
    content_focus.reset();
    return true;
  }
  toggle_selected(entry);
  return false;
}

bool ExplorerPanel::range_on_press(FileOrFolderId entry) {
  if (is_selected(entry)) {
    content_focus.reset();
    return true;
  }
  select_range_to(entry);
  return false;
}

void ExplorerPanel::toggle(FolderId folder) {
  // erase tells whether the folder was collapsed, so one lookup decides the direction. The set
  // also records the change, which lets sync splice just this folder.
  if (!collapsed.erase(folder)) collapsed.insert(folder);
  ++tree_generation;
}

// ---- Keyboard moves

bool ExplorerPanel::row_step(RowStep kind, int64_t n) {
  if (!rows || rows->size() == 0) return false;
  const uint64_t last = rows->size() - 1;
  uint64_t target;
  const std::optional<uint32_t> at = focus_row_index();
  if (kind == RowStep::First) {
    target = 0;
  } else if (kind == RowStep::Last) {
    target = last;
  } else if (!at) {
    // Without a focused row, moving up starts at the last row and moving down at the first.
    target = n < 0 ? last : 0;
  } else if (n < 0) {
    // Negating the smallest int64_t overflows, so its size, two to the power of 63, is written
    // out.
    const uint64_t by = n == std::numeric_limits<int64_t>::min() ? uint64_t(1) << 63 : uint64_t(-n);
    // The step stops at the ends instead of wrapping: from row 3, moving by -5 gives row 0, and
    // moving by 5 among six rows gives row 5.
    target = by >= *at ? 0 : *at - by;
  } else {
    target = std::min<uint64_t>(uint64_t(*at) + uint64_t(n), last);
  }
  const FileOrFolderId entry = rows->at_row(target)->entry;
  if (focus == entry) return false;
  focus_row(entry);
  return true;
}

bool ExplorerPanel::extend_selection(int64_t n) {
  // Without a focus this is an ordinary step by n. With one, only the sign of n counts, and the
  // selection grows or shrinks by one row.
  if (!focus) return step_selection(RowStep::Step, n);
  const std::optional<uint32_t> at = focus_row_index();
  if (!at) return false;
  if (n < 0 ? *at == 0 : uint64_t(*at) + 1 >= rows->size()) return false;
  select_range_to(rows->at_row(n < 0 ? *at - 1 : *at + 1)->entry);
  return true;
}

bool ExplorerPanel::select_enter() {
  const FolderId* d = focus ? std::get_if<FolderId>(&focus->value) : nullptr;
  if (!d) return false;
  // If the focused folder is already cwd, nothing is entered, but the selection is still cleared
  // and the result is true.
  if (d->index() < side.folders.size() && *d != cwd) {
    cwd = *d;
    scroll_anchor.reset();
    scroll_y = 0;
    focus_first_once_listed();
  }
  // The focus has to go after the move: sync gives up on focusing the first row of the new folder
  // if a focus is still set.
  clear_selection();
  return true;
}

}  // namespace quibra::view::explorer
