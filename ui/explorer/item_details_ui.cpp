// Item-details blocks under rows: the lines cut where they wrap and drawn
// run by run, the info button, and the requests that show, hide or toggle
// blocks for one row or every row of the active view.
#include "ui/explorer/item_details_ui.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/vfs/vfs_path.h"
#include "toolkit/components/controls.h"
#include "toolkit/element.h"
#include "toolkit/theme/color.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/commands/registry.h"
#include "ui/compare_tabs/name_ink.h"
#include "ui/compare_view/aligned_view.h"
#include "ui/compare_view/aligned_view_header.h"
#include "ui/frame/request_codes.h"
#include "ui/frame/ui_root.h"
#include "view/explorer.h"

namespace quibra::ui {

namespace item_details_ui {

// Walks runs and segments with one shared cursor. The segments joined have to equal the runs
// joined, because only lengths are compared, not text. Runs "Size: " and "12 B" with segments
// "Size: 1" and "2 B" give ("Size: ", 0), ("1", 1) on the first line and ("2 B", 1) on the second.
std::vector<std::vector<DetailPart>> segment_runs(const view::item_details::DetailLine& line,
                                                  const std::vector<std::string>& segments) {
  const auto& runs = line.runs;
  std::vector<std::vector<DetailPart>> out;
  out.reserve(segments.size());
  size_t run = 0, at = 0;
  for (const std::string& segment : segments) {
    // Added before any text is taken, so an empty segment still yields an entry and the result has
    // one list for each segment.
    std::vector<DetailPart>& parts = out.emplace_back();
    size_t need = segment.size();
    while (need > 0 && run < runs.size()) {
      const std::string& text = runs[run].text;
      // An empty run uses up none of the segment but is still recorded, so later parts count it in
      // their position. The drawing code skips it.
      if (text.empty()) {
        parts.push_back({std::string(), run});
        ++run;
        continue;
      }
      // Cut at whichever ends first, the run or the segment. The counts are bytes of the raw text.
      const size_t take = std::min(text.size() - at, need);
      parts.push_back({text.substr(at, take), run});
      at += take;
      need -= take;
      // Moves on once a run is used up; otherwise `at` carries over and the next segment continues
      // in the middle of the same run.
      if (at == text.size()) {
        ++run;
        at = 0;
      }
    }
  }
  return out;
}

// The two lines describe the plain click and the Alt-click of toggle_button, and `open` picks the
// direction for both.
std::string details_tooltip(bool open) {
  return open ? fmt::format("Hide details\n{}: hide for every item", "Alt-click")
              : fmt::format("Show details\n{}: show for every item", "Alt-click");
}

}  // namespace item_details_ui

using item_details_ui::DetailsTarget;
using request_codes::ItemDetails;
using toolkit::AnyElement;
using toolkit::px;
using toolkit::Rgba;
using toolkit::Window;
using view::item_details::DetailControl;

// Nests three levels: detail lines, the visual lines each wraps into, and the pieces of runs on
// those. Each visual line has the fixed row height, so a block of three at 20 px is 60 px tall; a
// caller reserving space has to count wrapped lines, not detail lines.
AnyElement UiRoot::detail_lines_element(const std::vector<view::item_details::DetailLine>& lines, uint8_t side,
                                        uint16_t depth, const HeaderLayoutMetrics* wrap, toolkit::ElementId box_id,
                                        DetailControlHandler on_control, float row_height, float text_size,
                                        Window& window) {
  const toolkit::GlobalTheme& theme = toolkit::theme::global(window.app());
  const toolkit::ThemeColors& colours = theme.active.colors;
  // Measured on the same background the rows stand on, so the difference tint suits a theme
  // override as well.
  const float lightness = toolkit::to_hsla(roll_colors::view_background(theme.active, theme.active_config())).l;
  const Rgba tint =
      aligned_view::difference_band_colour(core::model::SideId{side > 0 ? 1u : 0u}, lightness, lightness < 0.5f);
  toolkit::WeakEntity<UiRoot> self = weak_self;
  // Shared, because several pieces may need the handler and their closures run after this call has
  // returned. Each closure copies the pointer and so keeps the handler alive.
  auto handler = std::make_shared<const DetailControlHandler>(std::move(on_control));

  toolkit::Div box = toolkit::div().id(std::move(box_id)).flex_none().flex_col();
  for (size_t i = 0; i < lines.size(); ++i) {
    const view::item_details::DetailLine& line = lines[i];
    std::vector<std::string> segments;
    // With no wrap metrics the whole line is one segment and is not cut.
    if (wrap)
      segments = compare_tab::wrap_segments(line.text(), wrap, depth);
    else
      segments.push_back(line.text());
    const std::vector<std::vector<item_details_ui::DetailPart>> visual = item_details_ui::segment_runs(line, segments);
    for (size_t v = 0; v < visual.size(); ++v) {
      toolkit::Div row = toolkit::div()
                             .flex_none()
                             .flex_row()
                             .items_center()
                             .h(px(row_height))
                             .whitespace_nowrap()
                             .text_size(px(text_size))
                             .text_color(colours.muted_foreground);
      for (size_t p = 0; p < visual[v].size(); ++p) {
        const item_details_ui::DetailPart& part = visual[v][p];
        // Skipped without renumbering: `p` goes on counting empty parts, and it goes into the
        // piece's id below.
        if (part.text.empty()) continue;
        // The part leads back to its run, so both halves of a run cut by a wrap get the same
        // highlight, tooltip and click.
        const view::item_details::DetailRun& run = line.runs[part.run];
        // Line, visual line and part all go into the number, because a wrapped run appears as more
        // than one piece.
        toolkit::Div piece = toolkit::div()
                                 .id({"detail-run", item_details_ui::detail_run_number(i, v, p)})
                                 .flex_none();
        if (run.differs) piece.pad_x(px(2)).rounded(2).bg(tint).text_color(colours.foreground);
        // Converted for display here, after the cutting. Converting earlier could change the byte
        // lengths that segment_runs relies on.
        piece.child(name_ink(core::vfs::lossy_text(part.text), text_size, window));
        if (run.hover)
          piece.tooltip([tip = *run.hover](Window& w) { return toolkit::into_any(toolkit::tooltip_content(w, tip)); });
        // This control runs a command and needs no handler. TreatAs below becomes clickable only
        // if the caller passed one; without it the run is drawn as ordinary text.
        if (run.control == DetailControl::RenderWhitespace) {
          piece.cursor_pointer().text_color(colours.primary_background);
          piece.on_mouse_down(toolkit::MouseButton::Left, [self](const toolkit::MouseDownEvent&, Window& w) {
            w.stop_propagation();
            // A success has already brought the theme in line and redrawn
            // every window; this one redraws either way.
            if (auto r = self.upgrade()) (void)r->get().execute_command(ActionTriggerSource::Pointer,
                                                                        "editor.whitespace.toggle");
            w.refresh();
          });
        } else if (run.control == DetailControl::TreatAs && *handler) {
          piece.cursor_pointer().text_color(colours.primary_background);
          // The press position goes along with the window, as the handler has no other way to
          // learn where the piece was pressed.
          piece.on_mouse_down(toolkit::MouseButton::Left, [handler](const toolkit::MouseDownEvent& e, Window& w) {
            w.stop_propagation();
            (*handler)(DetailControl::TreatAs, e.position, w);
          });
        }
        row.child(std::move(piece));
      }
      box.child(std::move(row));
    }
  }
  return toolkit::into_any(std::move(box));
}

// Passes true for the pointer look; callers of the free function choose for themselves.
AnyElement UiRoot::details_toggle_button(toolkit::ElementId id, bool hovered, bool open, const DetailsTarget& target,
                                         float size, Window& window) {
  return item_details_ui::toggle_button(*this, std::move(id), hovered, open, target, size, window, true);
}

namespace item_details_ui {

// An open block keeps its button visible so that it can be closed again; a closed one shows it on
// hover. The handler captures `open` and a copy of the target as they were when the button was
// drawn.
AnyElement toggle_button(UiRoot& root, toolkit::ElementId id, bool hovered, bool open, const DetailsTarget& target,
                         float size, Window& window, bool pointer_look) {
  const toolkit::ThemeColors& colours = toolkit::theme::global(window.app()).active.colors;
  const std::string tip = item_details_ui::details_tooltip(open);
  toolkit::WeakEntity<UiRoot> self = root.weak_self;
  toolkit::Div button = toolkit::div()
                            .id(std::move(id))
                            .flex_none()
                            .w(px(size))
                            .h(px(size))
                            .flex()
                            .items_center()
                            .justify_center()
                            .cursor_pointer()
                            .text_color(open ? colours.foreground : colours.muted_foreground);
  // Hidden by opacity, not left out, so the row's layout is the same with and without hover.
  if (!open && !hovered) button.opacity(0);
  if (pointer_look)
    button.hover([muted = colours.muted_foreground](toolkit::StyleBuilder& s) { s.opacity(1).text_color(muted); });
  button.tooltip([tip](Window& w) { return toolkit::into_any(toolkit::tooltip_content(w, tip)); })
      .on_mouse_down(toolkit::MouseButton::Left,
                     [self, open, target](const toolkit::MouseDownEvent& e, Window& w) {
                       w.stop_propagation();
                       auto r = self.upgrade();
                       if (!r) return;
                       UiRoot& root = r->get();
                       // Alt-click ignores the target and acts on the active tab. It returns
                       // early, because the single toggle below would flip this row back again.
                       if (e.modifiers.alt) {
                         root.apply_item_details_request(uint8_t(open ? ItemDetails::HideAll : ItemDetails::ShowAll));
                         root.refresh();
                         return;
                       }
                       // The target is one of two kinds, and get_if gives null for the one it does
                       // not hold, so at most one branch runs.
                       if (const auto* x = std::get_if<item_details_ui::ExplorerDetails>(&target.value))
                         root.explorer_toggle_details(x->tab, x->panel, x->entry);
                       else if (const auto* a = std::get_if<item_details_ui::AlignedDetails>(&target.value))
                         root.aligned_toggle_details(a->tab, a->item, a->side);
                     })
      .child(toolkit::svg_asset("icons/info.svg").size(px(0.85f * size)));
  return toolkit::into_any(std::move(button));
}

}  // namespace item_details_ui

// Serves the show, hide and toggle requests for whichever view is active. A focused toggle changes
// one row and leaves the settings alone; the other kinds set the whole view and are stored. A tab
// of neither kind changes nothing.
void UiRoot::apply_item_details_request(uint8_t request) {
  // Checked before the cast, so an unknown code never becomes an enum value. ToggleAll therefore
  // has to stay the highest code.
  if (request > uint8_t(ItemDetails::ToggleAll)) return;
  const ItemDetails kind = ItemDetails(request);
  const app::TabId tab = state.tabs().active_tab().id;
  // Stays empty for a focused toggle, which is what keeps that case from writing the setting at
  // the end.
  std::optional<bool> all;
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end()) {
    view::stage::AlignedStage& stage = it->second.stage.aligned;
    if (kind == ItemDetails::ToggleFocused) {
      if (!stage.row_selection.focus) return;
      stage.toggle_details(stage.row_selection.focus->align);
    } else {
      // HideAll matches neither test and so gives false. ToggleAll gives the opposite of the
      // current flag: true becomes false.
      all = kind == ItemDetails::ShowAll || (kind == ItemDetails::ToggleAll && !stage.details.all);
      stage.set_details_all(*all);
    }
  } else if (auto e = explorer_tabs.find(tab); e != explorer_tabs.end()) {
    ExplorerTabState& x = e->second;
    // Folds three cases into one null: a side out of range, a side with no panel, and a panel
    // without its model.
    auto model_of = [&](size_t side) -> view::explorer::ExplorerPanel* {
      return side < x.panels.size() && x.panels[side] ? x.panels[side]->panel.get() : nullptr;
    };
    view::explorer::ExplorerPanel* active = model_of(x.active_panel);
    if (kind == ItemDetails::ToggleFocused) {
      if (!active || !active->focus) return;
      active->toggle_details(*active->focus);
    } else {
      // With the active side unmounted, a toggle shows.
      all = kind == ItemDetails::ShowAll || (kind == ItemDetails::ToggleAll && !(active && active->details.all));
      // Both sides get the value worked out from the active one. If the active side shows all
      // details and the other does not, a toggle hides them on both.
      for (size_t side = 0; side < x.panels.size(); ++side)
        if (view::explorer::ExplorerPanel* p = model_of(side)) p->set_details_all(*all);
    }
  } else {
    return;
  }
  // New tabs start with the every-row choice.
  if (all) settings.update([v = *all](app::settings::Settings& s) { s.editor.item_details = v; });
  refresh();
}

// Looks the tab up in the same order as apply_item_details_request. A tab of neither kind answers
// with the stored setting.
bool UiRoot::active_view_details_all() const {
  const app::TabId tab = state.tabs().active_tab().id;
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end()) return it->second.stage.aligned.details.all;
  if (auto e = explorer_tabs.find(tab); e != explorer_tabs.end()) {
    const ExplorerTabState& x = e->second;
    const size_t side = x.active_panel;
    // The tests run left to right, each guarding the next. A missing panel gives false, in line
    // with a toggle that shows when the active side is not mounted.
    return side < x.panels.size() && x.panels[side] && x.panels[side]->panel && x.panels[side]->panel->details.all;
  }
  return settings.snapshot().editor.item_details;
}

// The side is left unnamed because the stage toggles by aligned item alone, so a press on either
// side has the same effect.
void UiRoot::aligned_toggle_details(app::TabId tab, core::model::AlignId item, core::model::SideId) {
  auto it = compare_tabs.find(tab);
  // The id was captured when the button was drawn; if the tab has closed since, the press is
  // dropped.
  if (it == compare_tabs.end()) return;
  it->second.stage.aligned.toggle_details(item);
  refresh();
}

// Toggles one entry in one panel, so the same entry on the other side keeps its state.
void UiRoot::explorer_toggle_details(app::TabId tab, uint8_t side, core::model::FileOrFolderId entry) {
  auto e = explorer_tabs.find(tab);
  // The order matters: the tab has to exist and the side be in range before the panel is indexed,
  // and the panel has to exist before its model is read.
  if (e == explorer_tabs.end() || side >= e->second.panels.size() || !e->second.panels[side] ||
      !e->second.panels[side]->panel)
    return;
  e->second.panels[side]->panel->toggle_details(entry);
  refresh();
}

}  // namespace quibra::ui
