// One folder or file row of the compare view: what it works out from the
// stage and the snapshot (captions, counterpart and link, depths, pair note,
// name lines, hover, selection, focus), the strip that holds its two halves
// and the divider coloured by the pair's status, and the row's own
// listeners. Every look-up is a table index or a hash: no row walks the
// session. The halves are built by `header_half` from the row's facts.
#include <algorithm>
#include <cmath>
#include <memory>

#include "base/invariant.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/compare_view/aligned_view_header.h"
#include "ui/compare_view/aligned_rows.h"
#include "ui/compare_tabs/compare_tab_marks.h"
#include "ui/compare_view/aligned_view.h"

namespace quibra::ui {

using app::TabId;
using core::model::AlignKind;
using core::model::FileAlignId;
using core::model::FolderAlignId;
using core::model::SideId;
using namespace aligned_view;
using toolkit::AnyElement;
using toolkit::px;
using toolkit::Rgba;

namespace {

// Both checks on a row's id use the tag for the kind: 0 is a folder align, 1 a file align, and no
// other tag can be drawn here.
constexpr const char* kHeaderKinds = "header rows are folder/file aligns";

Rgba hovered_background(Rgba base) {
  toolkit::Hsla hsl = toolkit::to_hsla(base);
  hsl.l = hsl.l < 0.5f ? std::min(hsl.l + 0.06f, 1.0f) : std::max(hsl.l - 0.06f, 0.0f);
  return toolkit::to_rgba(hsl);
}

}  // namespace

// Gathers the row's facts once, so that both halves and the rename field work from the same
// values. The tab may have no stage; captions, details, hover, selection, focus and search hits
// then keep their defaults, while names, columns and status still come from the session.
HeaderFacts UiRoot::aligned_header_facts(TabId tab, const ReadyCompare& ready, const HeaderPlace& place,
                                        const RowsContext& cx, toolkit::Window& window) {
  const Session& session = *ready.session;
  // Has to hold before the kind is worked out: below this line, whatever is not a folder is taken
  // for a file.
  QUIBRA_INVARIANT(place.id.tag() == 0 || place.id.tag() == 1, kHeaderKinds);
  const bool folder = place.id.tag() == 0;
  const AlignKind kind = folder ? AlignKind::Folder : AlignKind::File;
  const uint32_t index = place.id.raw();
  // The raw id is used as an index into the table of its own kind, so the bound is checked against
  // folders or files, not their sum.
  QUIBRA_INVARIANT(folder ? index < session.folder_aligns.size() : index < session.file_aligns.size(),
                   "header row in the snapshot");
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());

  HeaderFacts f;
  f.tab = tab;
  f.pairing = place.id;
  // A sticky copy passes its slot as well as its id, an ordinary row passes no slot; the number
  // ends up in the element ids of the row and its dismiss cell.
  f.row_number = header_row_number(place.id, place.sticky ? std::optional<size_t>(place.sticky_index) : std::nullopt);
  f.sticky = place.sticky;
  f.sticky_slot = place.sticky_index;
  f.is_folder = folder;
  f.row_top = place.y;
  f.scroll_x = cx.scroll_x;
  f.scrolling_sideways = cx.scrollable;
  f.view_focused = cx.keyboard;
  f.line_height = entry_row_height();
  f.name_size = 0.95f * base_text_size * cx.scale;
  f.measure = cx.names;
  // Borrowed from the context, not copied: the facts must not be used after the RowsContext they
  // were made from.
  f.wrap = cx.wrap ? &*cx.wrap : nullptr;
  f.size_width = cx.size_width;
  f.modified_width = cx.modified_width;
  f.gap = cx.column_gap;
  f.size_shown = cx.size_shown;
  f.modified_shown = cx.modified_shown;
  f.trailing_width = cx.trailing_width;
  f.colours = HeaderColours::of(theme.active, theme.active_config());
  const std::array<std::optional<std::string_view>, 2> names = view::aligned::header_names(session, place.id);
  for (size_t side = 0; side < 2; ++side)
    if (names[side]) f.names[side] = std::string(*names[side]);

  if (folder) {
    const core::model::FolderAlign& align = session.folder_align(FolderAlignId{index});
    f.ghost = align.ghost;
    f.folder_has_children = !align.folders.empty() || !align.files.empty();
    // Folders and files record the opposite thing: a folder is expanded unless it is listed as
    // collapsed, a file pair is closed unless it is listed as open.
    f.expanded = !cx.collapsed.contains(FolderAlignId{index});
    for (uint32_t side = 0; side < 2; ++side) {
      // A side without an entry is skipped, which leaves its link flag and column values at their
      // defaults.
      if (!align.sides[side]) continue;
      const core::model::FolderStat& folder_stat = session.side(SideId{side}).folder(*align.sides[side]);
      f.symlink[side] = folder_stat.link_target.has_value();
      // Folders get no size cell, as in the explorer.
      f.columns[side] = item_columns::ColumnValues{std::nullopt, folder_stat.modified};
    }
    // A folder whose index lies past the end of the status table is coloured as different instead
    // of reading outside the table.
    f.status_colour = static_cast<uint8_t>(index < ready.statuses->folders.size() ? ready.statuses->folders[index]
                                                                                 : core::model::PairStatus::Different);
  } else {
    const FileAlignId pair{index};
    const core::model::FileAlign& align = session.file_align(pair);
    f.ghost = align.ghost;
    f.expanded = std::find(cx.open_pairs.begin(), cx.open_pairs.end(), pair) != cx.open_pairs.end();
    for (uint32_t side = 0; side < 2; ++side) {
      if (!align.sides[side]) continue;
      const core::model::FileStat& file = session.side(SideId{side}).file(*align.sides[side]);
      f.symlink[side] = file.link_target.has_value();
      f.executable[side] = file.executable;
      f.columns[side] = item_columns::ColumnValues{file.size, file.modified};
    }
    // The same bound as for folders, against the table of file statuses.
    f.status_colour = static_cast<uint8_t>(index < ready.statuses->files.size() ? ready.statuses->files[index]
                                                                               : core::model::PairStatus::Different);
  }

  auto it = compare_tabs.find(tab);
  const view::stage::AlignedStage* stage = it == compare_tabs.end() ? nullptr : &it->second.stage.aligned;
  bool list_layout = false;
  if (stage) {
    const std::array<view::aligned::Caption, 2> captions = stage->header_captions(session, place.id);
    for (size_t side = 0; side < 2; ++side)
      if (captions[side]) f.captions[side] = *captions[side];
    list_layout = stage->list_layout;
  }

  // The counterpart, the cell that points at it and where its row lies.
  if (!list_layout) f.counterpart = session.ghost_counterpart(place.id);
  // In the list layout no counterpart is looked up, so this block is skipped, no side gets a
  // pointer cell and both depths stay as they are.
  if (f.counterpart) {
    // A ghost row points from side 1 and takes the name its counterpart has there; any other row
    // with a counterpart points from side 0 and takes its own name on that side.
    const uint8_t side = f.ghost ? 1 : 0;
    const SideId s{side};
    std::optional<std::string_view> name = f.ghost ? entry_name(session, static_cast<AlignKind>(f.counterpart->tag()),
                                                                f.counterpart->raw(), s)
                                                    : entry_name(session, kind, index, s);
    // The caption goes straight in front of the name: caption "lib/" and name "a.cpp" read
    // "lib/a.cpp". A missing caption or name counts as empty.
    f.pointer_cell = PointerCell{s, f.captions[side].value_or("") + std::string(name.value_or(""))};
    // 1 means the counterpart lies further down, 0 further up. It stays 1 when there is no stage,
    // and in matching mode 3 for a row that is not a ghost.
    f.counterpart_direction = 1;
    if (stage && (stage->matching_mode != 3 || f.ghost)) {
      const auto& roll = stage->projected_roll();
      // Both places come from the same projected roll and index, so they can be compared: this row
      // at 12 and the counterpart at 40 give 1, the reverse gives 0. If either is not found the
      // answer is 1.
      const auto there = view::aligned::locate(roll, stage->roll_index(), *f.counterpart);
      const auto here = view::aligned::locate(roll, stage->roll_index(), place.id);
      f.counterpart_direction = !there || !here || *there > *here ? 1 : 0;
    }
  }

  // Depths and indents; the pointer cell's side starts at the left edge.
  const uint16_t depth = align_depth(session, kind, index);
  // Both halves share the align's depth so that names line up across the divider; this must be set
  // before the pointer side is put back to 0 and before the indents are derived.
  f.depth = {depth, depth};
  if (f.pointer_cell) f.depth[f.pointer_cell->side.value] = 0;
  for (size_t side = 0; side < 2; ++side) f.indent[side] = header_indent(f.depth[side]);

  // The label of an open pair still waiting for its difference.
  if (!folder && f.expanded) {
    // Without a render context, or with one that has no difference yet, the pair counts as
    // waiting. A decode failure can be asked for only once there is a context.
    auto context = pair_render_context(ready, FileAlignId{index});
    const std::optional<std::string> failure = context ? image_decode_failure(tab, *context) : std::nullopt;
    f.label = pair_label(!context || !context->rich, failure, !f.names[0], f.colours);
  }

  const std::array<compare_tab::SideMarks, 2> marks = header_marks(tab, ready, place.id);
  for (size_t side = 0; side < 2; ++side) {
    f.unsaved[side] = marks[side].unsaved;
    f.row_marks[side] = marks[side].row_mark;
  }

  // Name lines: the row's entry lines less its details.
  uint32_t detail_lines = 0;
  // A sticky copy shows no detail blocks, so its whole height goes to name lines.
  if (!place.sticky && stage) {
    // The blocks are open as soon as the stage returns them; without detail metrics they take up
    // no lines in the count below.
    if (auto blocks = stage->detail_blocks(session, *ready.statuses, place.id)) {
      f.details = *blocks;
      f.details_open = true;
      if (cx.detail_metrics) {
        uint64_t budget = kNameBudget;
        // Laid out at the deeper of the two depths, so one line count serves both halves: depths 3
        // and 0 are measured at 3.
        detail_lines =
            view::aligned::detail_layout(*blocks, std::max(f.depth[0], f.depth[1]), *cx.detail_metrics, budget).lines;
      }
    }
  }
  f.name_lines = header_name_lines(place.height, f.line_height, detail_lines);

  // Hover, only while the pointer last moved here at this scroll.
  if (!place.sticky && hovered_header && stage &&
      hover_honoured(hover_key, tab, stage->scroll_rows, stage->scroll_x)) {
    // The row under the pointer and its counterpart both light up, but hover_live is true just for
    // the one under the pointer, which alone gets the dismiss cell.
    f.hover_live = *hovered_header == place.id;
    f.hovered = f.hover_live || (f.counterpart && *hovered_header == *f.counterpart);
  }

  if (stage) {
    f.selected = std::array<bool, 2>{stage->is_selected(place.id, SideId{0}), stage->is_selected(place.id, SideId{1})};
    const auto& focus = stage->row_selection.focus;
    // A focus side above 1 is read as 1, so the cursor side stays within the two halves.
    if (focus && focus->align == place.id) f.cursor_side = SideId{focus->side.value > 1 ? 1u : focus->side.value};
    // Folder rows keep the default hits; a file the stage has no hits for gets an empty pair.
    if (!folder) f.hits = stage->file_hits(FileAlignId{index}).value_or(view::stage::SideHits{});
  }
  return f;
}

// Works out the facts, then adds the left half, the divider and the right half in that order,
// since the flex row places them as they come. The dismiss cell and the rename field are
// positioned absolutely and take no room from the halves.
AnyElement UiRoot::aligned_header_row(TabId tab, const ReadyCompare& ready, const HeaderPlace& place,
                                      const RowsContext& cx, toolkit::Window& window) {
  const HeaderFacts c = aligned_header_facts(tab, ready, place, cx, window);
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  const toolkit::Theme& t = theme.active;
  const Rgba base = roll_colors::view_background(t, theme.active_config());

  // Made where it stays: a named box moved into the tree at the end is
  // moved, and the moved-from one destroyed, once more.
  auto row_box = std::make_unique<toolkit::Div>();
  toolkit::Div& row = *row_box;
  // Two id names keep a sticky copy apart from an ordinary row even if their numbers were equal.
  row.id(place.sticky ? toolkit::ElementId("aligned-sticky-row", c.row_number)
                      : toolkit::ElementId("aligned-row", c.row_number))
      .absolute()
      .top(px(place.y))
      .left(px(0))
      .right(px(0))
      .h(px(place.height))
      .flex_row()
      .items_center()
      .bg(c.hovered ? hovered_background(base) : base)
      .text_color(t.colors.foreground)
      .font_family(cx.names ? cx.names->face() : entry_font_family())
      .font_weight(400)
      .text_size(px(c.name_size));
  row.child(header_half(c, SideId{0}, window));
  // The divider has a fixed width and does not flex; the rename field's offset on the right half
  // is half of this width.
  row.child(toolkit::div().w(px(3 * cx.scale)).h_full().flex_none().bg(
      roll_colors::divider_rule(c.status_colour, c.colours.dark)));
  row.child(header_half(c, SideId{1}, window));

  // The listeners run after this call has returned, so they hold a weak handle and copies of the
  // tab and id, never the facts or the place.
  toolkit::WeakEntity<UiRoot> self = weak_self;
  const AlignId id = place.id;
  if (c.hover_live) {
    const float icon = 11 * cx.scale;
    // Centred on the divider: left at 50 percent, then back by half its width of 18. In a row 800
    // wide it covers 391 to 409.
    row.child(toolkit::div()
                  .id(toolkit::ElementId("aligned-dismiss", c.row_number))
                  .absolute()
                  .top(px(0))
                  .bottom(px(0))
                  .left(toolkit::pct(50))
                  .ml(px(-9))
                  .w(px(18))
                  .flex()
                  .items_center()
                  .justify_center()
                  .cursor_pointer()
                  .text_color(t.colors.muted_foreground)
                  .hover([danger = t.colors.danger_background](toolkit::StyleBuilder& s) { s.bg(danger); })
                  .tooltip([](toolkit::Window& w) {
                    return toolkit::into_any(
                        toolkit::tooltip_content(w, "Hide from this view (Backspace)").id("aligned-dismiss-tip"));
                  })
                  .on_mouse_down(toolkit::MouseButton::Left,
                                 [self, tab, id](const toolkit::MouseDownEvent&, toolkit::Window& w) {
                                   // Keeps the press from also reaching the row underneath as an
                                   // ordinary click.
                                   w.stop_propagation();
                                   if (auto r = self.upgrade()) r->get().aligned_dismiss_row(tab, id);
                                 })
                  .child(toolkit::svg_asset("icons/x.svg").w(px(icon)).h(px(icon)).color(t.colors.muted_foreground)));
  }
  // Sticky rows neither set nor clear the hover, in step with the facts, which ignore it for them.
  if (!place.sticky) {
    row.on_hover([self, tab, id](bool entered, toolkit::Window&) {
      auto r = self.upgrade();
      if (!r) return;
      UiRoot& root = r->get();
      const bool mine = root.hovered_header && *root.hovered_header == id;
      // Handles enter and leave events in either order. If the next row's enter arrives first,
      // this row's leave finds the hover no longer its own and returns, where a plain reset would
      // wipe the new row's hover.
      if (entered == mine) return;
      if (entered) {
        root.hovered_header = id;
      } else {
        root.hovered_header.reset();
      }
      // A row passing under a resting pointer asks for no frame.
      auto it = root.compare_tabs.find(tab);
      // The hovered row is recorded in any case; just the frame is withheld when the hover belongs
      // to another tab or scroll position. If the tab is gone, a frame is asked for only when no
      // hover key is set.
      const bool live = it != root.compare_tabs.end()
                            ? hover_honoured(root.hover_key, tab, it->second.stage.aligned.scroll_rows,
                                             it->second.stage.aligned.scroll_x)
                            : !root.hover_key;
      if (live) root.refresh();
    });
  }
  // The field appears on the ordinary row alone, so a header that also has a sticky copy does not
  // show two fields for one rename.
  if (inline_rename && inline_rename->tab == tab && inline_rename->row == place.id && !place.sticky)
    row.child(header_rename_field(c, place, cx, window));
  // The row's menu, not the empty space's under it.
  row.on_mouse_down(toolkit::MouseButton::Right, [self, tab](const toolkit::MouseDownEvent& e, toolkit::Window& w) {
    w.stop_propagation();
    if (auto r = self.upgrade()) r->get().open_fs_menu(tab, e.position);
  });
  return row_box;
}

// The rename field over the name of the renamed side: past the indent, the
// chevron slot and the icon, a little to the left of the text.
AnyElement UiRoot::header_rename_field(const HeaderFacts& c, const HeaderPlace&, const RowsContext& cx,
                                       toolkit::Window& window) {
  // The side indexes the indents below, so anything above 1 is taken as the right side.
  const size_t s = inline_rename->side > 1 ? 1 : inline_rename->side;
  RenameFieldPlace fp;
  fp.text_size = c.name_size;
  fp.row_height = c.line_height;
  // With an indent of 20, a name size of 13 and no sideways scroll this is 20 + 26 + 8 - 4 = 50.
  // Sideways scroll moves the field along with the name.
  fp.x = c.indent[s] + 2 * c.name_size + 8 - c.scroll_x - 4;
  fp.y = 0;
  fp.limited = cx.wrap && !c.scrolling_sideways;
  // What is left of the half after the field's start, less 8 at the end: a side 400 wide and a
  // start of 50 leave 342.
  if (cx.wrap) fp.room = cx.wrap->side_width - fp.x - 8;
  // The callback holds the name measure by shared pointer, so it stays alive as long as the field
  // uses it.
  if (std::shared_ptr<const NameMeasure> names = cx.names)
    fp.measure = [names](std::string_view text) { return names->line_width(text); };
  AnyElement field = rename_field_element(fp, window);
  if (!field) return nullptr;
  toolkit::Div half = toolkit::div().id("aligned-rename").absolute().top(px(0)).bottom(px(0)).w(toolkit::pct(50));
  // The right half starts past the middle by half the divider's width, 1.5 of its 3 units, so the
  // field's x counts from the same edge as the name's indent.
  if (s == 0)
    half.left(px(0));
  else
    half.left(toolkit::pct(50)).ml(px(1.5f * cx.scale));
  half.child(std::move(field));
  return toolkit::into_any(std::move(half));
}

}  // namespace quibra::ui
