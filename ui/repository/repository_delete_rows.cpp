// The clean-up list's rows by kind: group and folder rows with their
// chevrons and counts, and branch, worktree, remote-branch and stash rows
// with their columns. Only the rows in view are built.
#include "ui/repository/repository_delete_rows.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "base/json.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/places/history_view.h"
#include "ui/repository/repository_delete_names.h"
#include "view/repo_texts.h"

namespace quibra::ui {

namespace repository_delete_rows {

// Turns rows of the delete dialog's model into the elements the list shows, and turns presses on
// them back into model operations. A first set of free functions maps a row's state to short text,
// often paired with a warn flag, and the cell helpers after them give that text a fixed width and
// a colour. The row builder fills one CleanupRowFrame per call, so its rows share one zoom, theme
// and clock reading, then visits each row's kind to add cells from left to right. Each press
// handler holds copied keys and a weak reference to the root, and hands its operation to
// repository_delete_edit.
Said standing_text(const rd::RowStanding& standing, std::string_view main,
                   std::optional<std::string_view> main_upstream) {
  // The last branch takes every kind not named above it and reads its outside and capped fields,
  // so a new kind without those fields does not compile until it gets its own branch.
  return std::visit(
      [&](const auto& v) -> Said {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, rd::RowStanding::Main>) return {"main branch", false};
        else if constexpr (std::is_same_v<T, rd::RowStanding::Merged>) return {"merged", false};
        else if constexpr (std::is_same_v<T, rd::RowStanding::Landed>)
          return {view::repo::landed_text(v.approximate, v.kind, main, main_upstream), false};
        else {
          // A capped count of zero carries no number worth showing, so it never reads as "0
          // commits+". Otherwise 1 uncapped gives "unmerged · 1 commit" and 50 capped gives
          // "unmerged · 50 commits+".
          if (v.outside == 0 && v.capped) return {"not counted", true};
          return {fmt::format("unmerged · {} {}{}", v.outside, v.outside == 1 ? "commit" : "commits",
                              v.capped ? "+" : ""),
                  true};
        }
      },
      standing.value);
}

// The meaning of flag depends on the state: for Changed it marks the count as incomplete, for Gone
// it picks between two wordings, and Main and Clean ignore it. Only Changed warns.
Said worktree_state_text(const rd::TreeCondition& state) {
  switch (state.state) {
    case rd::WorktreeState::Main: return {"main worktree", false};
    case rd::WorktreeState::Clean: return {"clean", false};
    case rd::WorktreeState::Changed:
      if (state.changes == 0 && state.flag) return {"changes not counted", true};
      return {fmt::format("{} {}{}", state.changes, state.changes == 1 ? "change" : "changes", state.flag ? "+" : ""),
              true};
    case rd::WorktreeState::Gone: return {state.flag ? "no longer a worktree" : "folder is gone", false};
  }
  // Reached only by a value outside the four cases, which then shows no text.
  return {};
}

// Takes both times in seconds and passes an age in milliseconds: time 940 at now 1000 gives 60000.
// A time below 1 counts as unknown and gives empty text. A time in the future becomes age 0,
// because the unsigned subtraction would otherwise wrap to a huge age.
std::string age_text(std::int64_t time, std::uint64_t now) {
  if (time < 1) return {};
  const std::uint64_t then = static_cast<std::uint64_t>(time);
  return history_view::relative_time(now > then ? (now - then) * 1000 : 0);
}

// The order decides the answer: an untickable row says nothing, and a branch held locally gets the
// calm text even when warn is set. The caller passes the warn flag of the row's standing, so "only
// on the remote" appears just for a standing that itself warns.
Said where_text(const rd::DeleteRow::RemoteBranch& row, bool warn) {
  if (row.untickable) return {};
  if (row.held_locally) return {"also held locally", false};
  if (warn) return {"only on the remote", true};
  return {};
}

std::string taken_on_text(const rd::DeleteRow::Stash& row) {
  if (!row.taken_on) return "on no branch";
  // State 1 and 2 add a suffix and any other value adds none, so branch "topic" in state 2 reads
  // "on topic · ticked".
  const char* suffix = row.taken_on_state == 1 ? " · branch gone" : row.taken_on_state == 2 ? " · ticked" : "";
  return fmt::format("on {}{}", *row.taken_on, suffix);
}

// The pair holds the worktree's name first and its condition second. The main worktree shows its
// state text alone. Another one named "wt" with two changes reads "wt · 2 changes" and keeps the
// warn flag, which the caller uses for colour.
Said branch_worktree_text(const rd::DeleteRow::Branch& row) {
  if (!row.worktree) return {};
  const Said state = worktree_state_text(row.worktree->second);
  if (row.worktree->second.state == rd::WorktreeState::Main) return state;
  return {fmt::format("{} · {}", row.worktree->first, state.text), state.warn};
}

// A mark that is neither Remote nor Gone gives empty text, which leaves the upstream column blank
// but still in place.
std::string upstream_text(const rd::UpstreamMark& mark) {
  if (const auto* r = std::get_if<rd::UpstreamMark::Remote>(&mark.value)) return fmt::format("on {}", r->remote);
  if (std::holds_alternative<rd::UpstreamMark::Gone>(mark.value)) return "upstream gone";
  return {};
}

std::string hidden_ticks_text(std::uint64_t hidden) {
  if (hidden == 0) return {};
  if (hidden == 1) return "1 ticked row is hidden by the filter";
  return fmt::format("{} ticked rows are hidden by the filter", hidden);
}

std::string ticked_count_text(std::uint64_t ticked, std::uint64_t count) {
  return fmt::format("{} of {} ticked", ticked, count);
}

// The zero minimum height and the shrink factor let the frame become shorter than its content when
// its parent has little room. The first element is placed above the second.
toolkit::Div list_frame(toolkit::Rgba color, toolkit::AnyElement first, toolkit::AnyElement second) {
  using namespace toolkit;
  return div().id("repo-delete-frame").relative().flex().flex_col().min_h(px(0)).shrink(1).border(1)
      .border_color(color).rounded(6)
      .child(std::move(first))
      .child(std::move(second));
}

}  // namespace repository_delete_rows

namespace {

namespace rd = view::repository_delete;
namespace rr = repository_delete_rows;
namespace dn = repository_delete_names;
using namespace toolkit;

// What every row of one frame draws with.
struct CleanupRowFrame {
  // Zoom factor for pixel sizes: a 26 unit row at 1.5 is 39 px high.
  float s = 1;
  Theme theme;
  std::string main;
  std::optional<std::string> main_upstream;
  bool any_upstream = false;
  // Width in units of the column between name and status on remote-branch and stash rows, which
  // must match what branch and worktree rows put there.
  float middle = 160;
  // Seconds since the epoch, read once per call so that ages in neighbouring rows are measured
  // from the same moment.
  std::uint64_t now = 0;
  bool hover_live = false;
};

// One line of text cut in the middle with "…" when its room is short.
AnyElement cleanup_row_middle_cut(std::string text, Font font, float size, Rgba color) {
  // Size 13 gives 16.9, rounded to a 17 px line.
  const float lh = std::round(size * 1.3f);
  // The cut is made while painting, because the cell's width is known only from the bounds passed
  // in here. The closure owns the text and font, since it runs after the caller's values may be
  // gone.
  return into_any(canvas([text = std::move(text), font = std::move(font), size, color, lh](const Bounds& b, Window& w) {
                    if (text.empty()) return;
                    const std::optional<FontId> id = w.font_id(font);
                    if (!id) return;
                    const std::string shown = dn::cut_middle(w.line_wrapper(*id, size), text, b.size.width);
                    if (shown.empty()) return;
                    Rgba c = color;
                    // The line goes straight into the scene, so the window's current opacity has
                    // to be multiplied in by hand.
                    c.a *= w.opacity();
                    auto line = w.text_system().layout_line_cached(shown, size, font);
                    // Descent is negative here, so ascent minus descent is the full text height.
                    // With a height of 17, ascent 12 and descent -3, the text is 15 high, 1 is
                    // left above it, and the baseline lies 13 below the top. It is then rounded to
                    // a whole pixel.
                    const float y = b.origin.y + (b.size.height - (line->ascent - line->descent)) / 2 + line->ascent;
                    w.scene().text({b.origin.x, std::round(y)}, line, c);
                  })
                      .w_full()
                      .h(px(lh)));
}

Font cleanup_row_font(Window& w, const Theme& theme, std::uint16_t weight) {
  Font font = w.text_style().font;
  font.family = theme.font_family;
  font.weight = weight;
  return font;
}

// A fixed column of small text.
Div cleanup_row_column(const CleanupRowFrame& f, float units) {
  // The column neither grows nor shrinks with its text, which is what keeps cells aligned from row
  // to row.
  return div().flex_none().w(px(units * f.s)).min_w(px(0)).overflow_hidden().whitespace_nowrap()
      .text_size(px(12 * f.s));
}

// The icon and the text share the 160 units, so a warning leaves less room before the text is
// truncated. The warn colour has no effect unless said.warn is set.
AnyElement cleanup_status_cell(const CleanupRowFrame& f, const rr::Said& said, Rgba warn_color) {
  Div cell = div().flex_none().flex().flex_row().items_center().w(px(160 * f.s)).gap(rems(0.25f)).overflow_hidden()
                 .whitespace_nowrap();
  if (said.warn)
    cell.child(svg_asset("icons/triangle-alert.svg").color(warn_color).size(px(12 * f.s)).flex_none());
  cell.child(text(said.text).text_size(px(12 * f.s))
                 .text_color(said.warn ? warn_color : f.theme.colors.muted_foreground).truncate());
  return into_any(std::move(cell));
}

// A refused row says why in its status cell, in place of its standing.
AnyElement cleanup_status_or_refusal(const CleanupRowFrame& f, const std::optional<std::string>& refusal,
                                     const rr::Said& standing) {
  if (refusal) return cleanup_status_cell(f, {*refusal, true}, f.theme.colors.danger_foreground);
  return cleanup_status_cell(f, standing, f.theme.colors.warning);
}

// A missing time still produces the cell, only empty, so the row keeps its width.
AnyElement cleanup_age_cell(const CleanupRowFrame& f, std::optional<std::int64_t> time) {
  return into_any(div().flex_none().w(px(64 * f.s)).text_size(px(12 * f.s)).text_align(TextAlign::Right)
                      .text_color(f.theme.colors.muted_foreground).whitespace_nowrap()
                      .child(time ? rr::age_text(*time, f.now) : std::string()));
}

AnyElement cleanup_blank(const CleanupRowFrame& f, float units) {
  return into_any(div().flex_none().w(px(units * f.s)));
}

// Supplies the label for the row's probe. Branch and worktree rows both fall through to name,
// while a remote branch uses its full form.
std::string cleanup_row_label(const rd::DeleteRow& row) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, rd::DeleteRow::RemoteBranch>) return v.full;
        else if constexpr (std::is_same_v<T, rd::DeleteRow::Folder> || std::is_same_v<T, rd::DeleteRow::Stash>)
          return v.label;
        else return v.name;
      },
      row.value);
}

}  // namespace

// Builds rows for the half-open range from begin to end, clamped to the list: 40 to 60 over 45
// rows gives the five rows 40 to 44. No dialog, no model or an empty range gives an empty vector.
// Element ids and probe names use the index in the whole list, so they do not depend on where the
// range starts.
std::vector<AnyElement> UiRoot::repository_delete_rows_in(std::size_t begin, std::size_t end) {
  std::vector<AnyElement> out;
  if (!repository_delete_dialog || !repository_delete_dialog->dialog) return out;
  RepoDeleteDialog& d = *repository_delete_dialog;
  const rd::DeleteDialog& model = *d.dialog;
  const std::vector<rd::DeleteRow>& rows = model.rows();
  end = std::min(end, rows.size());
  if (begin >= end) return out;
  Window& w = window();

  CleanupRowFrame f;
  f.s = effective_zoom();
  f.theme = theme_of(w);
  f.main = d.refs && d.refs->main ? *d.refs->main : "main";
  if (d.refs)
    if (auto up = d.refs->main_upstream()) f.main_upstream = up->first;
  f.any_upstream = model.any_upstream();
  // 264 is the 96 unit upstream column, the 8 unit gap and the 160 unit worktree column together,
  // so a single wide cell ends where those two do.
  f.middle = f.any_upstream ? 264 : 160;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch gives 0, since a negative count would wrap in the unsigned cast.
  f.now = since_epoch.count() > 0 ? static_cast<std::uint64_t>(std::chrono::floor<std::chrono::seconds>(since_epoch).count())
                                  : 0;
  f.hover_live = scroll_hover_live(ScrollAreaId{"repo-delete-list"});
  // This is a view into the string held by f, so f.main_upstream must not change while rows are
  // being built.
  const std::optional<std::string_view> main_up =
      f.main_upstream ? std::optional<std::string_view>(*f.main_upstream) : std::nullopt;
  const Font plain = cleanup_row_font(w, f.theme, 400), labelled = cleanup_row_font(w, f.theme, 500);
  const Rgba muted = f.theme.colors.muted_foreground;
  const Rgba warning = f.theme.colors.warning;
  const Rgba danger = f.theme.colors.danger_foreground;

  for (std::size_t i = begin; i < end; ++i) {
    const rd::DeleteRow& row = rows[i];
    Div line = div().id(ElementId("repo-delete-row", i)).flex().flex_row().items_center().h(px(26 * f.s))
                   .pr(rems(0.5f)).gap(px(8 * f.s)).whitespace_nowrap();
    if (f.hover_live) line.hover([c = f.theme.colors.secondary_background](StyleBuilder& b) { b.bg(c); });
    base::json::Value facts = base::json::Value::object();
    // The row's own press; the model operation runs through the guard.
    std::function<void(rd::DeleteDialog&)> toggle;
    // Each kind must set toggle along with its cells. The chain has no final else, so a kind added
    // to the model without a branch here would get a row with no cells and an empty toggle.
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, rd::DeleteRow::Folder>) {
            // Each level adds 18 units to a base of 8, so depth 2 starts at 44.
            line.pl(px((18 * static_cast<float>(v.depth) + 8) * f.s));
            Div chevron = div().id(ElementId("repo-delete-chevron", i)).flex_none().cursor_pointer()
                              .child(svg_asset(v.open ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                                         .color(muted)
                                         .size(px(13 * f.s)))
                              .on_mouse_down(MouseButton::Left, [self = weak_self, key = v.key](const MouseDownEvent&,
                                                                                                 Window& win) {
                                // The chevron lies inside the row, whose own handler changes
                                // ticks. Without this, opening or closing a folder would also tick
                                // or untick it.
                                win.stop_propagation();
                                if (auto root = self.upgrade())
                                  root->get().repository_delete_edit(
                                      [key](rd::DeleteDialog& m) { m.toggle_collapsed(key); });
                              });
            base::json::Value chevron_facts = base::json::Value::object();
            chevron_facts.add("open", v.open);
            line.child(jig_button_probe(into_any(std::move(chevron)), fmt::format("repo/delete/row/{}/chevron", i),
                                        v.label, chevron_facts));
            line.child(repository_delete_tick(v.tick, v.tickable));
            // Starting from a zero basis and growing, the name takes whatever the fixed cells
            // leave, and the zero minimum width lets it shrink until the middle cut applies.
            line.child(div().grow(1).shrink(1).basis(px(0)).min_w(px(0)).font_weight(500)
                           .child(cleanup_row_middle_cut(v.label, labelled, 13 * f.s, f.theme.colors.foreground)));
            line.child(div().flex_none().text_size(px(12 * f.s)).text_color(muted)
                           .child(rr::ticked_count_text(v.ticked, v.count)));
            facts.add("ticked", v.tick == rd::TickState::Ticked);
            facts.add("partly", v.tick == rd::TickState::Partly);
            facts.add("enabled", v.tickable);
            facts.add("open", v.open);
            // These three keys stand for whole groups with their own operations and must be tested
            // before the fallback, which treats the key as a folder. The chevron makes no such
            // distinction and collapses by key alone.
            if (v.key == "/remotes") toggle = [](rd::DeleteDialog& m) { m.toggle_remotes_group(); };
            else if (v.key == "/stashes") toggle = [](rd::DeleteDialog& m) { m.toggle_stashes_group(); };
            else if (v.key == "/worktrees") toggle = [](rd::DeleteDialog& m) { m.toggle_worktrees_group(); };
            else toggle = [key = v.key](rd::DeleteDialog& m) { m.toggle_folder(key); };
          } else if constexpr (std::is_same_v<T, rd::DeleteRow::Branch>) {
            // The extra 21 is the chevron's 13 plus the 8 unit gap, so the tick lines up with that
            // of a folder at the same depth. Depth 1 gives 47.
            const float indent = 18 * static_cast<float>(v.depth) + 8 + 21;
            const bool enabled = !v.untickable && !v.refusal;
            line.pl(px(indent * f.s));
            line.child(repository_delete_tick(v.ticked ? rd::TickState::Ticked : rd::TickState::Unticked, enabled));
            line.child(repository_delete_name_cell(row, i, dn::indent_units(row)));
            if (f.any_upstream)
              line.child(cleanup_row_column(f, 96).text_color(muted).child(rr::upstream_text(v.upstream)));
            const rr::Said tree = rr::branch_worktree_text(v);
            line.child(cleanup_row_column(f, 160).child(
                cleanup_row_middle_cut(tree.text, plain, 12 * f.s, tree.warn ? warning : muted)));
            line.child(cleanup_status_or_refusal(f, v.refusal, rr::standing_text(v.standing, f.main, main_up)));
            line.child(cleanup_age_cell(f, v.tip_time));
            facts.add("ticked", v.ticked);
            facts.add("enabled", enabled);
            toggle = [name = v.name](rd::DeleteDialog& m) { m.toggle_branch(name); };
          } else if constexpr (std::is_same_v<T, rd::DeleteRow::Worktree>) {
            const bool enabled = !v.untickable && !v.refusal;
            // 47 is the indent of a branch at depth 1 (18 + 8 + 21), fixed here because the row
            // carries no depth of its own in this layout.
            line.pl(px(47 * f.s));
            line.child(repository_delete_tick(v.ticked ? rd::TickState::Ticked : rd::TickState::Unticked, enabled));
            line.child(repository_delete_name_cell(row, i, dn::indent_units(row)));
            // When the list has an upstream column, this blank holds its place so that the later
            // cells stay aligned.
            if (f.any_upstream) line.child(cleanup_blank(f, 96));
            const rr::Said state = rr::worktree_state_text(v.state);
            line.child(cleanup_row_column(f, 160).text_color(state.warn ? warning : muted).truncate()
                           .child(state.text));
            // Without a branch there is no standing to show, but a refusal must still appear. With
            // neither, a blank of the same width keeps the age in its column.
            if (v.refusal || v.branch)
              line.child(cleanup_status_or_refusal(f, v.refusal, rr::standing_text(v.branch_standing, f.main, main_up)));
            else
              line.child(cleanup_blank(f, 160));
            line.child(cleanup_age_cell(f, v.head_time));
            facts.add("ticked", v.ticked);
            facts.add("enabled", enabled);
            toggle = [path = v.path](rd::DeleteDialog& m) { m.toggle_worktree(path); };
          } else if constexpr (std::is_same_v<T, rd::DeleteRow::RemoteBranch>) {
            const float indent = 18 * static_cast<float>(v.depth) + 8 + 21;
            const bool enabled = !v.untickable && !v.refusal;
            line.pl(px(indent * f.s));
            line.child(repository_delete_tick(v.ticked ? rd::TickState::Ticked : rd::TickState::Unticked, enabled));
            line.child(repository_delete_name_cell(row, i, dn::indent_units(row)));
            // The standing is worked out first because its warn flag also decides what the middle
            // column says.
            const rr::Said standing = rr::standing_text(v.standing, f.main, main_up);
            const rr::Said where = rr::where_text(v, standing.warn);
            line.child(cleanup_row_column(f, f.middle).text_color(where.warn ? danger : muted).child(where.text));
            line.child(cleanup_status_or_refusal(f, v.refusal, standing));
            line.child(cleanup_age_cell(f, v.tip_time));
            facts.add("ticked", v.ticked);
            facts.add("enabled", enabled);
            toggle = [remote = v.remote, name = v.name](rd::DeleteDialog& m) { m.toggle_remote(remote, name); };
          } else if constexpr (std::is_same_v<T, rd::DeleteRow::Stash>) {
            const bool enabled = !v.refusal;
            line.pl(px(47 * f.s));
            line.child(repository_delete_tick(v.ticked ? rd::TickState::Ticked : rd::TickState::Unticked, enabled));
            line.child(repository_delete_name_cell(row, i, dn::indent_units(row)));
            line.child(cleanup_row_column(f, f.middle).child(
                cleanup_row_middle_cut(rr::taken_on_text(v), plain, 12 * f.s, muted)));
            if (v.refusal) {
              // The empty standing is never shown, because a refusal is present in this branch.
              line.child(cleanup_status_or_refusal(f, v.refusal, {}));
            } else {
              const auto [state, lost] = rd::stash_state(v.standing, f.main, main_up);
              line.child(cleanup_row_column(f, 160).text_color(lost ? danger : muted).truncate().child(state));
            }
            line.child(cleanup_age_cell(f, v.time));
            facts.add("ticked", v.ticked);
            facts.add("enabled", enabled);
            toggle = [id = v.id](rd::DeleteDialog& m) { m.toggle_stash(id); };
          }
        },
        row.value);
    // The toggle is moved in only after the visit has filled it. The weak reference makes a press
    // do nothing once the root is gone.
    line.on_mouse_down(MouseButton::Left, [self = weak_self, toggle = std::move(toggle)](const MouseDownEvent&, Window&) {
      if (auto root = self.upgrade()) root->get().repository_delete_edit(toggle);
    });
    out.push_back(jig_button_probe(into_any(std::move(line)), fmt::format("repo/delete/row/{}", i),
                                   cleanup_row_label(row), facts));
  }
  return out;
}

}  // namespace quibra::ui
