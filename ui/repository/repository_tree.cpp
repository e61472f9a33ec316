// The refs tree: one row of its list with the kind's content, head chip,
// trailing mark, selection tint, cursor ring and mouse buttons; the
// cursor's moves and a row's activation; and the history's name chips.
#include <algorithm>

#include "core/repo/refs.h"
#include "fmt/format.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/repository/repository_pan.h"
#include "ui/repository/repository_view.h"

namespace quibra::ui {

using namespace toolkit;
using app::TabId;
using view::repo::Chip;
using view::repo::RefRow;
using view::repo::RowId;
namespace rv = repository_view;
namespace rp = repository_pan;

namespace {

Div chevron(bool folded, float s, Rgba dim) {
  return div().flex_none().child(
      svg_asset(folded ? "icons/chevron-right.svg" : "icons/chevron-down.svg").size(px(13 * s)).color(dim));
}

Div dot(float s, Rgba colour) { return div().flex_none().w(px(7 * s)).h(px(7 * s)).rounded(9999).bg(colour); }

}  // namespace

// Rows lie in tree order, parent before children, so a row has a child exactly when the next row
// is deeper. With depths 0, 1, 1 the answer is true for index 0, false for index 1 and false for
// index 2, which has no next row. The test of index itself comes first because index + 1 wraps to
// 0 for the largest value.
bool RefTreeRows::has_child_below(const std::vector<RefRow>& rows, std::size_t count, std::size_t index) {
  if (index >= count || index + 1 >= count || index + 1 >= rows.size()) return false;
  return rows[index + 1].depth() > rows[index].depth();
}

std::uint64_t RefTreeRows::row_count() const { return rows_.size(); }

// Three answers: true or false for the kinds that fold (header, folder, remote), and nullopt for a
// row past the end or of a kind that cannot fold. A caller must not read nullopt as open.
std::optional<bool> RefTreeRows::is_collapsed(std::uint64_t row) const {
  if (row >= rows_.size()) return std::nullopt;
  return std::visit(
      [](const auto& v) -> std::optional<bool> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, RefRow::Header> || std::is_same_v<T, RefRow::Folder> ||
                      std::is_same_v<T, RefRow::Remote>)
          return v.folded;
        else
          return std::nullopt;
      },
      rows_[row].value);
}

// Finds the parent by walking up to the nearest row of smaller depth. With depths 0, 1, 2, 2, row
// 3 skips its sibling at row 2 and answers 1; a row with nothing shallower above it gets nullopt.
std::optional<std::uint64_t> RefTreeRows::parent_row(std::uint64_t row) const {
  if (row >= rows_.size()) return std::nullopt;
  const std::uint32_t depth = rows_[row].depth();
  // The test runs before the decrement, so the first row looked at is row - 1 and the unsigned
  // counter stops after 0 without wrapping.
  for (std::uint64_t i = row; i-- > 0;)
    if (rows_[i].depth() < depth) return i;
  return std::nullopt;
}

bool RefTreeRows::has_child_below(std::uint64_t row) const {
  return has_child_below(rows_, rows_.size(), static_cast<std::size_t>(row));
}

// Gives back one element per index in [begin, end), even when the tab is gone or the rows have
// become fewer, so the list gets as many as it asked for. With 5 rows and the range 3 to 7 it
// returns rows 3 and 4 and two blanks of the same height.
std::vector<AnyElement> UiRoot::repository_tree_items(TabId tab, std::size_t begin, std::size_t end, float row_height,
                                                      float pan, float right_inset) {
  std::vector<AnyElement> out;
  auto it = repository_tabs.find(tab);
  const std::size_t count = it == repository_tabs.end() ? 0 : it->second.panel.ref_rows.size();
  for (std::size_t i = begin; i < end; ++i)
    out.push_back(i < count ? repository_tree_row(tab, i, row_height, pan, right_inset)
                            : into_any(div().h(px(row_height))));
  return out;
}

// Builds one row from the panel as it is now. The mouse handlers keep the tab and the index, not
// the row, and look both up again when pressed, since the tab may have closed or the rows changed
// since painting.
AnyElement UiRoot::repository_tree_row(TabId tab, std::size_t index, float row_height, float pan, float right_inset) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || index >= it->second.panel.ref_rows.size()) return into_any(div().h(px(row_height)));
  const RepositoryTabState& st = it->second;
  const view::repo::RepositoryPanel& panel = st.panel;
  const RefRow row = panel.ref_rows[index];
  const std::uint8_t paint = panel.paint_ref(row);
  const std::optional<view::repo::RefKey> key = panel.ref_key(row);

  // The cursor's ring: a selected row shows it only once the keys came by Tab.
  const bool cursor_row = !st.history_focused && st.tree_selected && key == st.tree_selected;
  const bool ring = cursor_row && (paint != 1 || st.keyboard_nav);
  const KeyboardOwnerRecord owner = keyboard_owner();
  // Whether key presses reach the tree: the view owns the keyboard, or a find bar does with its
  // flag unset. It decides nothing but the ring's strength, which drops to 40% of its alpha
  // otherwise.
  const bool holds_keys = owner.owner == KeyboardOwner::View ||
                          ((owner.owner == KeyboardOwner::FindBar || owner.owner == KeyboardOwner::RepositoryFind) &&
                           !owner.flag);

  const float s = effective_zoom();
  const GlobalTheme& global = theme::global(window().app());
  const Theme& theme = global.active;
  const Rgba background = repository_background(global);
  // Dark or light is judged from the background the rows are painted on, so the lane colours, the
  // chip colours and the selection tint follow what is really behind them. A lightness of exactly
  // 0.5 counts as light.
  const float lightness = to_hsla(background).l;
  const bool dark = lightness < 0.5f;
  const Rgba dim = theme.colors.muted_foreground;
  const Rgba accent = theme.colors.warning;
  const std::string mono = content_monospace_face();

  // The kind's content.
  Div content = div().flex_row().flex_none().items_center().gap(rems(0.25f)).h_full();
  const auto small = [&](std::string text) {
    return div().flex_none().text_size(px(11 * s)).text_color(dim).child(std::move(text));
  };
  const auto named = [&](std::string text, bool bold) {
    Div d = div().flex_none().font_family(mono).child(repository_shown_text(text));
    if (bold) d.font_weight(600);
    return d;
  };
  // Filled by a branch with a mark and by a remote branch without a local one. It stays outside
  // the content, so panning does not move it.
  std::optional<AnyElement> trailing;
  const WeakEntity<UiRoot> self = weak_self;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, RefRow::Header>) {
          std::string label = rp::group_label(v.group);
          // The cast to unsigned char matters: std::toupper is undefined for negative values,
          // which bytes above 127 would be where char is signed.
          std::transform(label.begin(), label.end(), label.begin(), [](unsigned char c) { return std::toupper(c); });
          content.child(chevron(v.folded, s, dim))
              .child(div().flex_none().text_size(px(10.5f * s)).font_weight(600).text_color(dim).child(std::move(label)))
              .child(small(std::to_string(v.count)));
        } else if constexpr (std::is_same_v<T, RefRow::Folder>) {
          content.child(chevron(v.folded, s, dim)).child(named(v.label, false)).child(small(std::to_string(v.count)));
        } else if constexpr (std::is_same_v<T, RefRow::Branch>) {
          if (v.slot) content.child(dot(s, rv::lane_colour(*v.slot, dark)));
          content.child(named(v.name, v.is_current));
          std::string mark = rp::branch_mark_text(v.note);
          if (!mark.empty()) {
            const bool gone = std::holds_alternative<view::repo::BranchNote::UpstreamGone>(v.note.value);
            // The mark is a button of its own within the row: a left press on it opens the menu
            // that a right press on the row opens for the same target.
            trailing = into_any(
                div().id(ElementId("repo-tree-mark", index)).flex_none().text_size(px(11 * s))
                    .text_color(gone ? accent : dim)
                    .hover([c = theme.colors.foreground](StyleBuilder& b) { b.text_color(c); })
                    .child(std::move(mark))
                    .on_mouse_down(MouseButton::Left, [self, tab, index](const MouseDownEvent& e, Window& w) {
                      // Without this the press would go on to the row's own left handler and move
                      // the selection as well as open the menu.
                      w.stop_propagation();
                      auto r = self.upgrade();
                      if (!r) return;
                      if (auto target = r->get().repository_tree_target(tab, index))
                        r->get().repository_open_menu(tab, target->target, std::move(target->items), e.position);
                    }));
          }
        } else if constexpr (std::is_same_v<T, RefRow::Remote>) {
          content.child(chevron(v.folded, s, dim))
              .child(div().flex_none().child(repository_shown_text(v.name)))
              .child(small(rp::shown_url(v.url)))
              .child(small(std::to_string(v.count)));
        } else if constexpr (std::is_same_v<T, RefRow::RemoteBranch>) {
          content.child(named(v.name, false));
          if (v.no_local) trailing = into_any(small("no local branch"));
        } else if constexpr (std::is_same_v<T, RefRow::Tag>) {
          content.child(named(v.name, false));
        } else if constexpr (std::is_same_v<T, RefRow::Stash>) {
          content.child(small(v.label)).child(div().flex_none().child(repository_shown_text(v.message)));
        } else {
          // The one kind left over here is the work tree. Its head chip takes the colour of its
          // slot, or the warning colour when it has none, with the text in the background colour
          // to stand out from the fill.
          const Rgba fill = v.slot ? rv::chip_colour(*v.slot, dark) : accent;
          content.child(div().flex_none().child(svg_asset("icons/folder.svg").size(px(13 * s)).color(dim)))
              .child(div().flex_none().child(repository_shown_text(v.name)))
              .child(div().id(ElementId("repo-tree-head", index)).flex_none().rounded(9999).border(1).border_color(fill)
                         .bg(fill).pad_x(px(5 * s)).text_size(px(10.5f * s)).font_family(mono)
                         .text_color(background).child(rp::worktree_head_text(v)));
          if (v.dirty) content.child(dot(s, accent));
        }
      },
      row.value);
  // Each level indents by 14 px after a base of 8, scaled by the zoom: depth 2 at zoom 1 starts at
  // 36 px. The pan is a negative margin, so it slides the content left beneath the clip of its
  // wrapper.
  content.ml(px(-pan)).pl(px((float(row.depth()) * 14 + 8) * s));

  // The shell.
  Div out = div().id(ElementId("repo-tree-row", index)).relative().flex_row().w_full().h(px(row_height)).items_center()
                .overflow_hidden().whitespace_nowrap().gap(rems(0.25f)).text_size(px(12.5f * s))
                .text_color(theme.colors.foreground);
  std::optional<rv::RowPaint> painted;
  if (paint != 0) {
    painted = rv::row_paint(paint, lightness);
    out.bg(painted->background);
  }
  // A tinted row takes the hover colour that belongs to its tint; the plain list hover would wipe
  // out the sign that it is selected.
  if (scroll_hover_live(ScrollAreaId{"repo-tree", tab.value}))
    out.hover([c = painted ? painted->hover : theme.colors.list_hover](StyleBuilder& b) { b.bg(c); });
  // The zero minimum width lets a long name be clipped here instead of pushing the trailing slot
  // out of the row.
  out.child(div().flex_1().min_w(px(0)).h_full().overflow_hidden().child(std::move(content)));
  // The slot is added even when nothing trails, so the content stops short of the right inset on
  // each row alike.
  Div slot = div().flex_none().flex_row().items_center().h_full().pr(px(right_inset + 8 * s));
  if (trailing) slot.child(std::move(*trailing));
  out.child(std::move(slot));
  if (painted) out.child(div().absolute().left(px(0)).top(px(0)).bottom(px(0)).w(px(2)).bg(painted->bar));
  if (ring) {
    Rgba focus = theme.colors.ring;
    if (!holds_keys) focus.a *= 0.4f;
    out.child(div().absolute().inset(px(0)).border(1).rounded(2).border_color(focus));
  }

  // One press activates the row; a second in quick succession opens its target. Control or the
  // platform key changes both: a single press extends the selection, a double one opens in a new
  // tab. The first press of a double has already gone through repository_tree_activate by then.
  out.on_mouse_down(MouseButton::Left, [self, tab, index](const MouseDownEvent& e, Window& w) {
    auto r = self.upgrade();
    if (!r) return;
    UiRoot& root = r->get();
    root.blur_typing_target(w);
    auto at = root.repository_tabs.find(tab);
    if (at == root.repository_tabs.end() || index >= at->second.panel.ref_rows.size()) return;
    const bool wide = e.modifiers.control || e.modifiers.platform;
    // A row without a target has nothing to open, so its second press falls through and activates
    // it once more.
    if (e.click_count >= 2 && at->second.panel.ref_target(at->second.panel.ref_rows[index])) {
      if (wide) {
        root.repository_open_in_new_tab(tab);
        return;
      }
      return root.repository_open_follower_on(tab, std::nullopt);
    }
    // A mouse press ends keyboard navigation, which takes the ring off a row whose paint is 1
    // until the keys bring it back.
    at->second.keyboard_nav = false;
    root.repository_tree_activate(tab, index, wide);
  });
  out.on_mouse_down(MouseButton::Right, [self, tab, index](const MouseDownEvent& e, Window&) {
    auto r = self.upgrade();
    if (!r) return;
    // The row's own target comes first. Only when there is none is the clean-up menu tried, and
    // that does nothing for rows it has no line for.
    if (auto target = r->get().repository_tree_target(tab, index))
      return r->get().repository_open_menu(tab, target->target, std::move(target->items), e.position);
    r->get().repository_tree_delete_menu(tab, index, e.position);
  });
  return into_any(std::move(out));
}

// Call this after the panel holds the new selection: the detail is updated first, then the change
// is announced. Both repository_tree_go and repository_tree_activate end a selection this way.
void UiRoot::repository_selection_moved(TabId tab) {
  repository_update_detail(tab);
  repository_selection_changed(tab);
}

// Scrolls the history so that the row at this display position sits mid-view. With rows of 20, a
// view of 400 and position 100, top is 2000 - 190 = 1810 and the offset is -1810, as offsets grow
// negative downwards. Position 3 gives 60 - 190, which is held at 0.
void UiRoot::repository_history_centre(TabId tab, std::size_t position) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  RepositoryTabState& st = it->second;
  // The floor of 1 keeps the sum meaningful while no row height has been set.
  const float row = std::max(st.history_row_height, 1.0f);
  const float view = st.history_scroll.viewport().size.height;
  const float top = float(position) * row - std::max(view - row, 0.0f) / 2;
  st.history_scroll.set_offset(Point{st.history_scroll.offset().x, -std::max(top, 0.0f)});
  // A view without a height has not been laid out, so there is no middle to aim for and the list
  // is asked to bring the item into sight instead. Otherwise the offset is also left in
  // history_centre_pending, with the same sign as set_offset takes.
  if (view <= 0) st.history_scroll.scroll_to_item(position);
  else st.history_centre_pending = -std::max(top, 0.0f);
}

// Moves the tree's cursor to a row and, if asked, selects its target. Unlike
// repository_tree_activate it does not fold or unfold anything. False means there was no such row
// and nothing changed; true does not promise that the selection moved.
bool UiRoot::repository_tree_go(TabId tab, std::size_t index, bool extend, bool select) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || index >= it->second.panel.ref_rows.size()) return false;
  RepositoryTabState& st = it->second;
  view::repo::RepositoryPanel& panel = st.panel;
  const RefRow& row = panel.ref_rows[index];
  st.history_focused = false;
  st.tree_selected = panel.ref_key(row);
  st.tree_scroll.scroll_to_item(index);
  if (select)
    if (const std::optional<RowId> target = panel.ref_target(row)) {
      if (extend) {
        // Extending onto the row already selected would pair it with itself, so the second end is
        // dropped and a single selection remains.
        if (panel.selection == target) panel.second.reset();
        else panel.select(*target, true);
      } else {
        panel.select(*target, false);
        // Two lookups, either of which may come up empty: the target's row is revealed, then
        // turned into its position on display. If one fails the selection still holds and the
        // history stays where it is. Extending skips this, leaving the view in place.
        if (auto shown = panel.reveal_row(*target))
          if (auto position = panel.display_of(*shown)) repository_history_centre(tab, *position);
      }
      repository_selection_moved(tab);
    }
  refresh();
  return true;
}

// What a press on a row does: headers, folders and remotes fold or unfold, other rows select what
// they stand for. The tree takes the focus from the history even when the index turns out to be
// past the end.
void UiRoot::repository_tree_activate(TabId tab, std::size_t index, bool extend) {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end()) return;
  RepositoryTabState& st = it->second;
  view::repo::RepositoryPanel& panel = st.panel;
  st.history_focused = false;
  if (index >= panel.ref_rows.size()) return;
  // A copy, because toggling below is handed the row's own key or name, which must stay valid
  // whatever happens to ref_rows.
  const RefRow row = panel.ref_rows[index];
  st.tree_selected = panel.ref_key(row);
  if (const auto* header = std::get_if<RefRow::Header>(&row.value)) {
    // The walker is started again only when toggle_group answers true; folders and remotes below
    // never restart it.
    if (panel.toggle_group(header->group)) repository_restart_walker(tab);
  } else if (const auto* folder = std::get_if<RefRow::Folder>(&row.value)) {
    panel.toggle_folder(folder->key);
  } else if (const auto* remote = std::get_if<RefRow::Remote>(&row.value)) {
    // A remote folds under its name with a slash added, so the remote origin uses the key origin/.
    panel.toggle_folder(remote->name + "/");
  } else if (const std::optional<RowId> target = panel.select_ref(row, extend)) {
    if (!extend)
      if (auto shown = panel.reveal_row(*target))
        if (auto position = panel.display_of(*shown)) repository_history_centre(tab, *position);
    repository_selection_moved(tab);
  }
  refresh();
}

// --- chips ---

AnyElement UiRoot::repository_chip(const Chip& chip, Rgba background, std::uint8_t emphasis, const RepositoryChipClicks& clicks) {
  const GlobalTheme& global = theme::global(window().app());
  const Theme& theme = global.active;
  const float s = effective_zoom();
  const bool dark = to_hsla(background).l < 0.5f;
  const Rgba dim = theme.colors.muted_foreground;
  const Rgba accent = theme.colors.warning;

  std::string text;
  bool folder = false, bold = false, tag = false, focusable = false;
  // Stays null for chips that are not branches. Colour, fill and the joined remotes part all hang
  // on it.
  const Chip::Branch* branch = std::get_if<Chip::Branch>(&chip.value);
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Chip::Branch>) {
          text = v.name;
          folder = v.checked_out;
          bold = v.head;
          focusable = true;
        } else if constexpr (std::is_same_v<T, Chip::Remote>) {
          text = v.text;
          focusable = true;
        } else if constexpr (std::is_same_v<T, Chip::Tag>) {
          text = v.text;
          tag = focusable = true;
        } else if constexpr (std::is_same_v<T, Chip::Stash>) {
          // Doubled braces print as one, so index 2 reads stash@{2}.
          text = fmt::format("stash@{{{}}}", v.index);
        } else {
          text = "working copy";
          folder = true;
        }
      },
      chip.value);
  const Rgba colour = branch ? rv::chip_colour(branch->slot, dark) : dim;
  const bool segment = branch && !branch->remotes.empty();

  Div body = div().flex_row().flex_none().items_center().h(px(17 * s)).pad_x(px(6 * s)).gap(px(3 * s)).border(1)
                 .border_color(colour).text_color(colour).text_size(px(10.5f * s))
                 .font_family(content_monospace_face());
  if (bold) body.font_weight(600);
  if (tag) {
    body.rounded(3);
  } else {
    const float r = 9 * s;
    // The left corners go square when a remotes part is joined there, so the two pieces read as
    // one pill. Tags keep a small radius of 3 to look different from it.
    body.corner_radii(Corners{segment ? 0.0f : r, r, r, segment ? 0.0f : r});
  }
  // Emphasis 2 fills a branch chip with its own colour and leaves other kinds unfilled. Below that
  // the chip gets the warning colour at 55% of its alpha for emphasis 1 and at 25% for the rest.
  if (emphasis == 2) {
    if (branch) body.bg(colour).text_color(background);
  } else {
    body.bg(accent.with_alpha(accent.a * (emphasis == 1 ? 0.55f : 0.25f)));
  }
  // On a filled branch chip an icon in the chip's colour would vanish into the fill.
  const Rgba icon_colour = emphasis == 2 && branch ? background : colour;
  // The crosshair marks the chip whose name is the history filter's tip. The raw name is compared,
  // not the shown text.
  if (clicks.live && focusable && panel_focus_name(clicks.tab) == text)
    body.child(svg_asset("icons/crosshair.svg").id(ElementId("repo-chip-focus", clicks.chip)).size(px(10 * s))
                   .color(icon_colour));
  if (folder) body.child(svg_asset("icons/folder.svg").size(px(10 * s)).color(icon_colour));
  body.child(repository_shown_text(text));

  const WeakEntity<UiRoot> self = weak_self;
  // Makes the right-press handler for one piece of the chip: part 0 is the chip itself, part 1 the
  // remotes joined to its left. The target is looked up at the press, and no target means no menu.
  const auto menu_on = [self, clicks](std::uint8_t part) {
    return [self, clicks, part](const MouseDownEvent& e, Window& w) {
      w.stop_propagation();
      auto r = self.upgrade();
      if (!r) return;
      if (auto target = r->get().repository_chip_target(clicks.tab, clicks.row, clicks.chip, part))
        r->get().repository_open_menu(clicks.tab, target->target, std::move(target->items), e.position);
    };
  };
  if (clicks.live) body.on_mouse_down(MouseButton::Right, menu_on(0));
  if (!segment) return into_any(std::move(body.id(ElementId("repo-chip", clicks.chip))));

  std::string names;
  // Several remotes share one piece, so origin and fork read as origin · fork.
  for (const std::string& name : branch->remotes) names += (names.empty() ? "" : " · ") + repository_shown_text(name);
  const float r = 9 * s;
  // This piece has no right border, as the body's left border closes it; a border here would draw
  // the seam twice.
  Div left = div().id(ElementId("repo-chip-remotes", clicks.chip)).flex_row().flex_none().items_center().h(px(17 * s))
                 .pad_x(px(6 * s)).border_t(1).border_b(1).border_l(1).border_color(colour).text_color(dim)
                 .text_size(px(10.5f * s)).font_family(content_monospace_face()).corner_radii(Corners{r, 0, 0, r})
                 .child(std::move(names));
  if (clicks.live) left.on_mouse_down(MouseButton::Right, menu_on(1));
  return into_any(div().flex_row().flex_none().items_center().child(std::move(left))
                      .child(std::move(body.id(ElementId("repo-chip", clicks.chip)))));
}

// An unknown tab and a filter without a tip give the same empty result, so a caller cannot tell
// them apart.
std::string UiRoot::panel_focus_name(TabId tab) const {
  auto it = repository_tabs.find(tab);
  if (it == repository_tabs.end() || !it->second.panel.filter.tip) return {};
  return *it->second.panel.filter.tip;
}

}  // namespace quibra::ui
