/*
 * Feeds an explorer panel's rows to the shared header walk and adds the syntax scopes of a text
 * opened inline, with positions in pixels down the rows. The stack takes the header lines first
 * and normally starts the scope lines at their continuation, so a header being pushed up, which
 * leaves no continuation, also leaves no scope lines. Offsets are fractions of a line's own
 * height, and only the last line of a stack can have one below 0. The reveals at the end measure
 * that same stack and scroll up, round by round, to bring a span out from under it.
 */
#include "view/sticky_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quibra::view::sticky {

namespace {

std::optional<FolderId> parent_of(const explorer::ExplorerPanel& panel, FileOrFolderId e) {
  if (const FileId* f = std::get_if<FileId>(&e.value)) return panel.file(*f).parent;
  return panel.folder(std::get<FolderId>(e.value)).parent;
}

}  // namespace

std::optional<size_t> PanelSource::entry_at(double y) const {
  if (rows_.size() == 0) return std::nullopt;
  // The clamp admits y == total, so where row_at still finds no row the last one stands in, and
  // only an empty roll gives none.
  if (const auto at = rows_.row_at(std::clamp(y, 0.0, std::max(total(), 0.0)))) return at->first;
  return rows_.size() - 1;
}

void PanelSource::chain(size_t index, double probe, std::vector<FileOrFolderId>& out) const {
  const FileOrFolderId e = rows_.at_row(index)->entry;
  // Strictly above: a row with its top at 40 is left out for a probe at 40, where it still shows
  // in full, and goes in, as the innermost item, at 40.5.
  if (top_of(index) < probe - kAbove) out.push_back(e);
  for (std::optional<FolderId> at = parent_of(panel_, e); at && *at != cwd_; at = panel_.folder(*at).parent)
    out.push_back(FileOrFolderId{*at});
}

// The bisection in header_lines needs this to hold for one unbroken run of rows after the probed
// one. A file's section is its own row; a folder's is its row and all rows beneath it. The walk up
// ends at the same folder as in chain.
bool PanelSource::in_section(size_t index, const FileOrFolderId& item) const {
  const FileOrFolderId e = rows_.at_row(index)->entry;
  if (e == item) return true;
  const FolderId* folder = std::get_if<FolderId>(&item.value);
  if (!folder) return false;
  for (std::optional<FolderId> at = parent_of(panel_, e); at && *at != cwd_; at = panel_.folder(*at).parent)
    if (*at == *folder) return true;
  return false;
}

HeaderLines<FileOrFolderId> build_panel(const roll::NaturalRoll& rows, const explorer::ExplorerPanel& panel,
                                        FolderId cwd, double row_height, size_t skip, size_t limit, double start) {
  const PanelSource source(rows, panel, cwd);
  return header_lines<FileOrFolderId>(source, row_height, skip, limit, start);
}

std::vector<PanelScopeLine> panel_scope_lines(const roll::NaturalRoll& rows, const PanelStickyContext& context,
                                              size_t index, size_t skip, size_t limit, double probe) {
  std::vector<PanelScopeLine> out;
  if (!context.scopes || !context.text_lookup || index >= rows.size()) return out;
  const roll::NaturalRollEntry& row = *rows.at_row(index);
  const FileId* file = std::get_if<FileId>(&row.entry.value);
  if (!file) return out;
  const FileHighlights* scopes = context.scopes->file_scopes(*file);
  const solo_view::SoloView* view = context.text_lookup(*file);
  if (!scopes || !view) return out;
  const double h = std::max<double>(context.line_height, std::numeric_limits<float>::epsilon());
  const double bottom = rows.top_of_row(index) + row.height;
  const double top = bottom - h * view->row_count();  // the text fills the bottom of the row
  const uint32_t count = view->fold->input_rows();
  // A scope that runs to the end of the text has no line after it to look up, so its end becomes
  // the bottom of the row.
  const auto row_of = [&](uint32_t line) {
    return line >= count ? bottom : top + h * view->buffer_to_display(line, 0, layer::Bias::Left).row;
  };
  // Line n covers the strip from q to q + h, so the scopes are looked up afresh at each q, not
  // once for the whole stack.
  for (size_t n = 0; n < limit; ++n) {
    const double q = probe + h * double(n);
    if (q >= bottom || q < top) break;
    const auto r = uint32_t((q - top) / h);
    const uint32_t shown = layer::display_to_buffer(*view->fold, *view->wrap, *view->block, layer::Point{r, 0},
                                                    layer::Bias::Left)
                               .row;
    std::vector<std::pair<double, uint32_t>> kept;  // (end, start line)
    for (const core::highlight::Scope* scope : core::highlight::scope_chain(scopes->scopes, shown)) {
      if (scope->start_line >= count) continue;
      const double start_y = row_of(scope->start_line), end_y = row_of(scope->end_line);
      // A scope starting exactly at q is still visible in place, and one ending there is over;
      // neither is pinned.
      if (start_y < q - kAbove && end_y > q + kAbove) kept.emplace_back(end_y, scope->start_line);
    }
    if (n + skip >= kept.size()) break;
    const auto [end_y, start] = kept[n + skip];
    // The scope ends inside this strip and is pushed up: with h = 20, q = 100 and an end at 110,
    // the offset is (110 - 120) / 20 = -0.5.
    if (end_y < q + h) {
      out.push_back({(end_y - (q + h)) / h, start, *file});
      break;
    }
    out.push_back({0.0, start, *file});
  }
  return out;
}

PanelStickyStack panel_sticky_stack(const roll::NaturalRoll& rows, const explorer::ExplorerPanel& panel, FolderId cwd,
                                    size_t limit, const std::optional<PanelStickyContext>& context, double scroll,
                                    double row_height) {
  PanelStickyStack out;
  if (limit == 0 || !(row_height > 0) || rows.size() == 0) return out;
  if (std::isnan(scroll)) scroll = 0;
  const bool scoped = context && context->scopes && context->text_lookup;
  const auto scope_from = [&](const std::optional<std::pair<size_t, double>>& at, size_t skip, size_t most) {
    if (!scoped || !at) return std::vector<PanelScopeLine>{};
    return panel_scope_lines(rows, *context, at->first, skip, most, at->second);
  };
  const auto lines_of = [](HeaderLines<FileOrFolderId>& h) {
    std::vector<PanelStickyLine> v;
    for (auto& [e, offset] : h.lines) v.push_back({e, offset});
    return v;
  };
  constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
  // Unlimited first, since the number of lines to drop is known only once headers and scopes are
  // both counted.
  HeaderLines<FileOrFolderId> h1 = build_panel(rows, panel, cwd, row_height, 0, kNoLimit, scroll);
  std::vector<PanelScopeLine> s1 = scope_from(h1.continuation, 0, kNoLimit);
  if (h1.lines.size() + s1.size() <= limit) {
    out.headers = lines_of(h1);
    out.scopes = std::move(s1);
    return out;
  }
  // Too many: rebuilt once without the outermost lines.
  const size_t excess = h1.lines.size() + s1.size() - limit;
  // With 6 headers, 2 scope lines and a limit of 7, one header is skipped and 5 are asked for.
  // Scopes are then probed a row higher, where their number may differ, so their share is taken
  // from the headers actually built.
  if (excess < h1.lines.size()) {
    HeaderLines<FileOrFolderId> h2 = build_panel(rows, panel, cwd, row_height, excess, h1.lines.size() - excess, scroll);
    if (h2.lines.size() < limit) out.scopes = scope_from(h2.continuation, 0, limit - h2.lines.size());
    out.headers = lines_of(h2);
    return out;
  }
  // No header fits, so the scope lines start at the scroll position itself, less the outer ones
  // still in excess: 2 headers, 4 scope lines and a limit of 3 skip one scope.
  if (const auto at = rows.row_at(scroll)) out.scopes = scope_from(std::pair{size_t(at->first), scroll}, excess - h1.lines.size(), limit);
  return out;
}

}  // namespace quibra::view::sticky

namespace quibra::view::sticky {

double reveal_extent(explorer::ExplorerPanel& p, const std::optional<RevealSticky>& pinned, double top, double height,
                     double viewport) {
  // The bottom edge goes first so that the top edge, handled after it, wins when the span does not
  // fit the viewport.
  if (p.rows && top + height > p.scroll_y + viewport) p.set_scroll(top + height - viewport);
  if (!pinned) {
    if (top < p.scroll_y) p.set_scroll(top);
    return p.scroll_y;
  }
  if (!p.rows) return p.scroll_y;
  const PanelStickyContext context{pinned->scopes,
                                   [&p](FileId f) -> const solo_view::SoloView* {
                                     const auto it = p.content_views.find(f);
                                     return it == p.content_views.end() ? nullptr : &it->second;
                                   },
                                   std::max(p.content_row_height, std::numeric_limits<float>::epsilon())};
  // The stack depends on the scroll, so it is taken again each round.
  for (size_t round = 0; round <= pinned->limit; ++round) {
    const PanelStickyStack stack =
        panel_sticky_stack(*p.rows, p, p.cwd, pinned->limit, context, p.scroll_y, pinned->row_height);
    double s;
    if (!stack.scopes.empty()) {
      // Scope lines exist only below whole headers, so the last scope's offset is the only one to
      // count: 2 rows of 20 and 2 text lines of 16 with offset -0.25 give 40 + 16 × 1.75 = 68.
      s = pinned->row_height * double(stack.headers.size()) +
          double(p.content_row_height) * (double(stack.scopes.size()) + stack.scopes.back().offset);
    } else {
      s = pinned->row_height *
          (double(stack.headers.size()) + (stack.headers.empty() ? 0 : stack.headers.back().offset));
    }
    // Up to half a pixel of overlap is accepted. Otherwise the span's top moves to the stack's
    // lower edge, but the stack at the new scroll may have another height, hence the next round.
    if (top + 0.5 >= p.scroll_y + s) break;
    p.set_scroll(std::max(top - s, 0.0));
    if (p.scroll_y == 0) break;
  }
  return p.scroll_y;
}

// A focused content line takes precedence, and if it cannot be located the focus row is not tried
// instead.
bool reveal_selection(explorer::ExplorerPanel& p, const std::optional<RevealSticky>& pinned, double viewport) {
  if (!p.rows) return false;
  const double before = p.scroll_y;
  if (p.content_focus) {
    const auto at = p.rows->locate(FileOrFolderId{p.content_focus->file});
    const std::optional<uint32_t> n = p.content_rows(p.content_focus->file);
    if (!at || !n) return false;
    // The content rows are the last n × h pixels of the file's row.
    const double h = p.content_row_height;
    reveal_extent(p, pinned, p.content_focus->line * h + (at->first + at->second - *n * h), h, viewport);
  } else {
    if (!p.focus) return false;
    const auto at = p.rows->locate(*p.focus);
    if (!at) return false;
    reveal_extent(p, pinned, at->first, at->second, viewport);
  }
  return p.scroll_y != before;
}

}  // namespace quibra::view::sticky
