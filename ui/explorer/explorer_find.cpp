// Moving between the find matches of an explorer tab's inline files: the
// next or previous match over both panels in the order the rows show them,
// a step into a found file whose matches are not known yet (it opens, and
// the step lands once they are), and scrolling a panel so that a match, a
// line or a column range shows.
#include <algorithm>
#include <cmath>
#include <ranges>

#include "base/invariant.h"
#include "core/session/explorer.h"
#include "toolkit/window.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/editing/multi_search.h"
#include "ui/explorer/facts.h"
#include "ui/explorer/listing.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/typography.h"
#include "view/explorer.h"
#include "view/explorer_find.h"
#include "view/solo_binary.h"

namespace quibra::ui {

using core::model::FileId;
using core::model::FileOrFolderId;
using view::search::HitRef;
using view::search::ListedFile;

namespace {

// Half the viewport while the panel has not been measured.
constexpr double kFindUnmeasuredHalf = 200;

// Mounted and not the hidden side.
bool find_panel_shown(const ExplorerTabState& s, size_t side) {
  return s.panels[side] && s.panels[side]->panel && !(s.panel_closed && s.closed_side == side);
}

// Gives null for a side above 1, an unknown tab or a panel that is not shown. The pointer leads
// into the tab's own state, so callers look it up again after calls that may change the panels.
ExplorerPanel* find_shown_panel(UiRoot& r, app::TabId tab, uint8_t side) {
  if (side > 1) return nullptr;
  auto it = r.explorer_tabs.find(tab);
  if (it == r.explorer_tabs.end() || !find_panel_shown(it->second, side)) return nullptr;
  return &*it->second.panels[side];
}

double find_half_viewport(const ExplorerPanel& p) {
  // A height of 1 or less counts as not measured yet. A body 600 high gives 300; without a usable
  // measurement the result is 200.
  if (p.body_bounds && p.body_bounds->size.height > 1) return 0.5 * double(p.body_bounds->size.height);
  return kFindUnmeasuredHalf;
}

// The panels the order is made over: as the bar orders them, so that the
// order's cache holds.
std::array<const view::explorer::ExplorerPanel*, 2> find_ordered_panels(const ExplorerTabState& s) {
  // A closed side is still included here, unlike in find_panel_shown, and a side that is not
  // mounted stays null.
  std::array<const view::explorer::ExplorerPanel*, 2> shown{};
  for (size_t side = 0; side < 2; ++side)
    if (s.panels[side] && s.panels[side]->panel) shown[side] = s.panels[side]->panel.get();
  return shown;
}

// True only when the scan of each side has finished; until then further matches of the file may
// still turn up.
bool landing_searched(const view::search::PairSearch& e) {
  return std::ranges::all_of(e.progress, [](const view::search::SideScan& scan) {
    return std::holds_alternative<view::search::side_scan::Done>(scan);
  });
}

}  // namespace

// Steps through the found files when the shown panels have some, and otherwise through the known
// matches alone. The step may end on a file without known matches, which is then opened and left
// to explorer_find_land.
void UiRoot::explorer_find_navigate(app::TabId tab, int step) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end()) return;
  ExplorerTabState& s = it->second;
  // The list is held by value, so the indices taken from it stay good through the calls below even
  // if the cached order is rebuilt.
  const std::vector<HitRef<ListedFile>> ordered =
      view::explorer::explorer_search_ordered(s.search, s.find_order, find_ordered_panels(s));
  const std::optional<size_t> current = s.search.current_index();

  // Going to a known match cancels a pending landing, which would otherwise pull the current match
  // away once its file has been searched.
  const auto go = [&](size_t i) {
    const HitRef<ListedFile> hit = ordered[i];
    s.search.set_current(hit);
    s.find_landing.reset();
    explorer_find_reveal(tab, hit);
    refresh();
  };

  // The left panel's files come before the right's, and only shown panels count.
  std::vector<ListedFile> files;
  for (uint32_t side = 0; side < 2; ++side)
    if (find_panel_shown(s, side))
      for (const FileId f : s.panels[side]->panel->found_files_in_view()) files.push_back({side, f});

  if (!files.empty()) {
    // Entry i is the file of match i in ordered, so an index that comes back from the step can be
    // passed straight to go.
    std::vector<ListedFile> hit_files;
    hit_files.reserve(ordered.size());
    for (const HitRef<ListedFile>& h : ordered) hit_files.push_back(h.owner);
    std::optional<ListedFile> chosen;
    // A file still waiting for its matches counts as the present position, so a repeated step goes
    // on from that file and not from the older current match.
    if (s.find_landing) chosen = ListedFile{s.find_landing->side, s.find_landing->file};
    const multi_search::FileStep<ListedFile> to = multi_search::step_through_files<ListedFile>(
        hit_files, current, chosen, step, multi_search::FileOrder<ListedFile>::of(std::move(files)));
    if (const size_t* i = std::get_if<size_t>(&to.to)) {
      go(*i);
    } else if (const ListedFile* file = std::get_if<ListedFile>(&to.to)) {
      const uint8_t side = uint8_t(file->panel);
      const FileId id = file->file;
      // Remembers the direction for the landing: a step of 0 or more takes the file's first match,
      // a negative one its last.
      s.find_landing = ExplorerFindLanding{side, id, step >= 0};
      ExplorerPanel* p = find_shown_panel(*this, tab, side);
      if (!p) {
        explorer_toggle_content(tab, side, id.index());
      } else {
        p->panel->select(FileOrFolderId{id});
        explorer_reveal_selection(tab, side);
        // The panel is looked up afresh after the reveal, and content that is already open is left
        // alone, since toggling would close it.
        if (ExplorerPanel* again = find_shown_panel(*this, tab, side); again && !again->panel->content_open(id))
          explorer_toggle_content(tab, side, id.index());
      }
      refresh();
    }
    return;
  }
  // With neither files nor matches there is nowhere to go, and wrapped_step is not called with a
  // count of 0.
  if (ordered.empty()) return;
  go(multi_search::wrapped_step(current, step, ordered.size()));
}

// Finishes a step that explorer_find_navigate left pending. It can be called at any time: until
// the file is fully searched it returns and leaves the landing in place for a later call.
void UiRoot::explorer_find_land(app::TabId tab) {
  auto it = explorer_tabs.find(tab);
  if (it == explorer_tabs.end() || !it->second.find_landing) return;
  ExplorerTabState& s = it->second;
  const ExplorerFindLanding landing = *s.find_landing;
  const ListedFile key{landing.side, landing.file};
  // A last match found so far is not yet the last one: the whole file first.
  const view::search::PairSearch* entry = s.search.entry(key);
  if (!entry || !landing_searched(*entry)) return;
  const std::vector<HitRef<ListedFile>>& ordered =
      view::explorer::explorer_search_ordered(s.search, s.find_order, find_ordered_panels(s));
  const auto of_file = [&](const HitRef<ListedFile>& h) { return h.owner == key; };
  std::optional<HitRef<ListedFile>> found;
  // If the order is A1, A2, B1 and the landing is on A, a forward step takes A1 and a backward one
  // A2.
  if (landing.forward) {
    if (auto f = std::ranges::find_if(ordered, of_file); f != ordered.end()) found = *f;
  } else if (auto b = std::ranges::find_if(ordered | std::views::reverse, of_file); b != ordered.rend()) {
    found = *b;
  }
  // A searched file without matches keeps its landing, so the next step still counts from that
  // file.
  if (!found) return;
  s.search.set_current(*found);
  s.find_landing.reset();
  explorer_find_reveal(tab, *found);
  refresh();
}

// A text match is brought into view by line and then by columns. A match in bytes only has a row
// to scroll to, and only in a hex view.
void UiRoot::explorer_find_reveal(app::TabId tab, const HitRef<ListedFile>& hit) {
  const uint8_t side = uint8_t(hit.owner.panel);
  const FileId file = hit.owner.file;
  if (const auto* text = std::get_if<core::search_query::LineMatch>(&hit.hit)) {
    explorer_reveal_point(tab, side, file, text->line, text->start);
    explorer_reveal_columns(tab, side, file, text->line, text->start, text->end);
    return;
  }
  const auto& bytes = std::get<view::search::ByteHit>(hit.hit);
  ExplorerPanel* p = find_shown_panel(*this, tab, side);
  if (!p) return;
  // A picture has no rows to bring a byte into.
  const view::solo_binary::SoloBinary* binary = p->panel->binary_view(file);
  const auto* hex = binary ? std::get_if<view::solo_binary::HexSolo>(&binary->value) : nullptr;
  if (!hex) return;
  QUIBRA_INVARIANT(hex->bytes_per_row > 0, "a hex view has bytes in its rows");
  // With 2 rows above, 16 bytes in a row and a match at byte 40, the row is 2 + 40 / 16 = 4. The
  // sum is made in 64 bits so that the check below can catch a row too large for uint32_t.
  const uint64_t row = uint64_t(hex->rows_above) + bytes.start / hex->bytes_per_row;
  if (row > UINT32_MAX) return;
  const std::optional<std::pair<double, double>> extent = p->panel->content_row_extent(file, uint32_t(row));
  if (!extent) return;
  // Puts the middle of the row at the middle of the panel: a row at 1000 that is 20 high, with
  // half a viewport of 200, scrolls to 810. Near the top the result stops at 0.
  explorer_jump_to(tab, side, std::max(extent->first + extent->second * 0.5 - find_half_viewport(*p), 0.0));
}

void UiRoot::explorer_reveal_point(app::TabId tab, uint8_t side, FileId file, uint32_t line, uint32_t column) {
  ExplorerPanel* p = find_shown_panel(*this, tab, side);
  if (!p || !p->panel->rows) return;
  const view::solo_view::SoloView* v = p->panel->content_view(file);
  if (!v) return;
  const std::optional<std::pair<double, double>> at = p->panel->rows->locate(FileOrFolderId{file});
  if (!at) return;
  // The row height the panel was laid out with comes first, because the position below is counted
  // back from the entry's end with it; the general height serves until there is one.
  const double leading = p->panel->content_row_height > 0 ? double(p->panel->content_row_height)
                                                          : double(content_row_height());
  // Folding and wrapping can make the shown row differ from the line number, so the buffer
  // position is converted first. For an entry at 100 that is 230 high with 10 rows of 20, the
  // content starts at 130 and row 9 at 310.
  const uint32_t row = v->buffer_to_display(line, column, view::layer::Bias::Right).row;
  // The content rows end the file's entry.
  const double y = at->first + at->second - leading * double(v->row_count()) + double(row) * leading;
  explorer_jump_to(tab, side, std::max(y - find_half_viewport(*p), 0.0));
}

void UiRoot::explorer_jump_to(app::TabId tab, uint8_t side, double y) {
  ExplorerPanel* p = find_shown_panel(*this, tab, side);
  if (!p) return;
  p->panel->set_scroll(y);
  // Both positions are set to the scroll the panel actually took, which may differ from y, so that
  // no smooth scroll under way carries the panel off again.
  p->smooth = {p->panel->scroll_y, p->panel->scroll_y, false};
  explorer_tabs.at(tab).active_panel = side;
  refresh();
}

// Changes only the horizontal scroll; the line itself is brought into view by
// explorer_reveal_point.
void UiRoot::explorer_reveal_columns(app::TabId tab, uint8_t side, FileId file, uint32_t line,
                                     uint32_t start_column, uint32_t end_column) {
  // Wrapped rows already fit the panel's width.
  if (view_soft_wrap(tab) || !window_) return;
  const ContentMetrics metrics = content_metrics(*window_);
  ExplorerPanel* p = find_shown_panel(*this, tab, side);
  if (!p || !p->panel->content_view(file)) return;
  const auto& coordinator = explorer_tabs.at(tab).coordinator;
  if (!coordinator) return;
  // The snapshot is kept in a local because contents and c refer into it until the end of the
  // function.
  const auto snapshot = coordinator->snapshot();
  const auto& contents = snapshot->panels[side].contents;
  const auto c = contents.find(file);
  if (c == contents.end() || line >= c->second.line_count()) return;
  const std::string text = c->second.line_text(line);
  const auto x_at = [&](uint32_t column) {
    // A column beyond the line's text is measured at its end: column 9 of "abc" becomes 3.
    return metrics.measure->x_for_index(text, std::min<size_t>(column, text.size()));
  };
  const float x0 = x_at(start_column), x1 = x_at(end_column);
  // Written as a negated comparison so that a NaN width is turned away along with zero and
  // negative ones.
  if (!p->body_bounds || !(p->body_bounds->size.width > 0)) return;
  const uint32_t digits = uint32_t(explorer_view::decimal_digits(std::max<uint64_t>(c->second.line_count(), 1)));
  const float gutter = metrics.gutter.width(digits);
  // The text gets what the gutter leaves, less 2: a body of 300 with a gutter of 50 gives 248. A
  // very narrow panel is treated as 40 wide, so the width never reaches zero or below.
  const float width = std::max(p->body_bounds->size.width - gutter - 2, 40.0f);
  const aligned_view::Reveal r =
      aligned_view::reveal_x(p->panel->scroll_x, width, x0, x1, 2 * metrics.measure->size());
  if (!r.scroll) return;
  p->panel->scroll_x = r.position;
  refresh();
}

void UiRoot::explorer_find_set_text(std::string text) {
  find_input.set_text(text);
  // Selected, so that typing replaces what was handed over.
  find_input.model().select_all();
}

void UiRoot::explorer_find_focus_input(toolkit::Window& window) {
  find_input.focus(window);
  // The focus has just been given, so a request still pending is dropped and cannot take it a
  // second time.
  find_focus_request = false;
}

}  // namespace quibra::ui
