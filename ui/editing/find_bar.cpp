// The find bar: its two rows, the options it remembers, its status, the
// side menu, opening and closing, and the find requests of the commands.
#include "ui/editing/find_bar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ranges>
#include <utility>

#include <fmt/format.h>

#include "app/settings_text.h"
#include "base/json.h"
#include "base/utf8.h"
#include "toolkit/components/controls.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"

namespace quibra::ui {

namespace find_bar {

using app::layout::FindToggles;
using core::search_query::QueryMode;
using view::search::SearchSpec;

namespace {

// Both kinds of search share this order of tests, where the first that holds decides the text: a
// query that does not compile, an empty query (blank status), a scan still pending, a capped
// count, a plain count, then "No matches". Moving the last test up would report no matches while
// bytes are still unscanned.
template <class K>
Status status_of(const view::search::SearchState<K>& search) {
  if (const auto& error = search.compile_error()) return {*error, true};
  if (search.spec().query.text.empty()) return {};
  if (const auto pending = search.pending_bytes()) return {fmt::format("Scanning… {}%", pending->percent())};
  // Read after the pending test, so a total that may still grow is not shown as final.
  const unsigned total = search.total_hits();
  if (search.capped()) return {fmt::format("{}+ (truncated)", total)};
  if (total > 0) {
    // The index counts from 0 and the text from 1: index 2 among 7 hits reads "3 of 7". With hits
    // but no current one, a dash takes the number's place, "– of 7".
    const std::optional<size_t> at = search.current_index();
    return {fmt::format("{} of {}", at ? std::to_string(*at + 1) : std::string("–"), total)};
  }
  return {"No matches"};
}

// The order matters twice: entry 0 is what scope_choice falls back to, and the position becomes
// part of the menu item's element id. An empty `sides` means both; 0 is left and 1 is right.
constexpr std::array<ScopeChoice, 3> kScopes{{
    {std::nullopt, "Both sides", "icons/sides-both.svg"},
    {uint8_t{0}, "Left side", "icons/sides-left.svg"},
    {uint8_t{1}, "Right side", "icons/sides-right.svg"},
}};

}  // namespace

Status find_status(const view::search::PairSearchState& search) { return status_of(search); }
Status find_status(const view::search::FileSearchState& search) { return status_of(search); }

// The pixel size applies to an icon alone; a label takes the text size set on the button. The
// content is appended as a child, so anything the caller adds afterwards, such as the word
// "Replace", stands to its right.
toolkit::Div Face::on(toolkit::Div button, float icon_px) const {
  if (const auto* icon = std::get_if<Icon>(&shown))
    return std::move(button.child(toolkit::svg_asset(icon->path).w(toolkit::px(icon_px)).h(toolkit::px(icon_px)).flex_none()));
  return std::move(button.child(toolkit::text(std::get<Label>(shown).text).whitespace_nowrap()));
}

// Keeps the status text and the scan indicator from contradicting each other, changing both in
// place. An error removes the indicator. Otherwise, while there is a scan view and no loaded hits,
// the text is blanked, so "No matches" does not stand beside it. With loaded hits both remain.
void settle_status(Status& status, std::optional<multi_search::ScanView>& scan_view, bool loaded_hits) {
  if (status.error) scan_view.reset();
  else if (scan_view && !loaded_hits) status.text.clear();
}

// Lays the remembered toggles over the tab's spec and leaves the query text and the sides as they
// were. Without remembered toggles the spec comes back unchanged, which is how find_open keeps a
// tab's own settings after its first opening.
SearchSpec find_open_spec(SearchSpec spec, const std::optional<FindToggles>& remembered) {
  if (!remembered) return spec;
  spec.query.case_sensitive = remembered->case_sensitive;
  spec.query.whole_word = remembered->whole_word;
  // One flag stands for the mode, so the result is Regex or Text: a spec in Hex mode does not keep
  // it when toggles are applied.
  spec.query.mode = remembered->regex ? QueryMode::Regex : QueryMode::Text;
  spec.differences_only = remembered->differences_only;
  // The stored flag is the opposite of the spec's; toggles_after inverts it again on the way back.
  spec.matches_only = !remembered->every_file_shown;
  return spec;
}

// Starts from the stored toggles, so whatever the spec does not carry, such as keep_case, passes
// through. Returns nothing when the result equals what is stored, which spares the caller a write
// to the layout.
std::optional<FindToggles> toggles_after(const FindToggles& stored, const SearchSpec& spec, bool explorer) {
  FindToggles next = stored;
  next.case_sensitive = spec.query.case_sensitive;
  next.whole_word = spec.query.whole_word;
  // Hex has no stored form, so it leaves the regex flag alone: going from Regex to Hex still
  // stores regex as true, and a tab opened for the first time afterwards starts in Regex.
  if (spec.query.mode != QueryMode::Hex) next.regex = spec.query.mode == QueryMode::Regex;
  // An explorer's value is not stored, so toggling something there cannot overwrite what was last
  // chosen in a comparison.
  if (!explorer) next.differences_only = spec.differences_only;
  next.every_file_shown = !spec.matches_only;
  if (next == stored) return std::nullopt;
  return next;
}

std::span<const ScopeChoice> scope_choices() { return kScopes; }

// A value outside the table, say 2, yields "Both sides" rather than failing. The reference points
// into a constant table and stays valid after the call.
const ScopeChoice& scope_choice(std::optional<uint8_t> sides) {
  for (const ScopeChoice& c : kScopes)
    if (c.sides == sides) return c;
  return kScopes[0];
}

std::vector<toolkit::MenuItem> side_menu_items(std::optional<uint8_t> current,
                                               std::function<void(std::optional<uint8_t>)> choose) {
  // Each item's callback holds a share of the one `choose`, so it lives as long as any item does,
  // well past the end of this function.
  auto shared = std::make_shared<std::function<void(std::optional<uint8_t>)>>(std::move(choose));
  std::vector<toolkit::MenuItem> items;
  for (size_t i = 0; i < kScopes.size(); ++i) {
    const ScopeChoice& c = kScopes[i];
    toolkit::MenuItem item = toolkit::MenuItem::row(toolkit::ElementId("find-scope-item", i).text(), std::string(c.label),
                                                    [shared, sides = c.sides] {
                                                      // Calling an empty std::function throws, so a menu
                                                      // built without a handler just does nothing when
                                                      // clicked.
                                                      if (*shared) (*shared)(sides);
                                                    });
    item.with_icon(std::string(c.icon)).with_checked(c.sides == current);
    items.push_back(std::move(item));
  }
  return items;
}

// The columns are byte offsets and are clamped to the line: for "hello", 1 to 9 gives "ello". An
// empty range, or one longer than kMaxSelectionNeedle, gives no needle; a long one is refused, not
// shortened.
std::optional<std::string> needle_in_line(std::string_view line, uint32_t start, uint32_t end) {
  const size_t from = std::min<size_t>(start, line.size()), to = std::min<size_t>(end, line.size());
  if (to <= from || to - from > kMaxSelectionNeedle) return std::nullopt;
  const std::string_view bytes = line.substr(from, to - from);
  // The UTF-8 check also catches a range that cuts a character in half. White space alone is
  // refused, but the trimming serves that test only: a needle keeps the spaces around its text.
  if (!base::is_valid_utf8(bytes) || app::settings::trim_white_space(bytes).empty()) return std::nullopt;
  return std::string(bytes);
}

// Carries out what find_open and the expand button left behind: they set requests on the root, and
// here a window is at hand to take the focus. The text goes in before it is returned, so the
// caller gets the new needle and not the previous query.
const std::string& take_input_requests(UiRoot& root, toolkit::Window& window) {
  if (root.pending_find_text) {
    root.find_input.set_text(*root.pending_find_text);
    // With the whole needle selected, the next typed character replaces it.
    root.find_input.model().select_all();
    // Each request is cleared once served. Left set, it would overwrite the user's typing, or pull
    // the focus back, on every later call.
    root.pending_find_text.reset();
  }
  if (root.find_focus_request) {
    root.find_input.focus(window);
    root.find_focus_request = false;
  }
  return root.find_input.text();
}

}  // namespace find_bar

using find_bar::Face;
using toolkit::AnyElement;
using toolkit::Div;
using toolkit::ElementId;
using toolkit::px;
using toolkit::Window;
using view::search::SearchSpec;
using QueryMode = core::search_query::QueryMode;

namespace {

// How a tool button of the bar is shown.
struct ToolState {
  bool selected = false;
  // A disabled button is dimmed and gets neither a hover style nor a click handler, so `click` is
  // never called for it.
  bool disabled = false;
};
using ToolClick = std::function<void(UiRoot&, Window&)>;

// An icon or label button with the element id and a tooltip. Its click
// holds the root view weakly: a closed window's bar does nothing.
Div tool_button(Window& w, ElementId id, const Face& face, ToolState st, std::string tooltip,
                toolkit::WeakEntity<UiRoot> weak, ToolClick click, float s) {
  const toolkit::Theme& t = toolkit::theme::global(w.app()).active;
  // Sizes are scaled and then rounded to whole pixels: at a scale of 1.25 the height is 30 and the
  // icon 17.5, rounded to 18. The border is 1 wide whether selected or not and just changes
  // colour, so toggling does not shift the neighbours.
  Div d = toolkit::div()
              .id(std::move(id))
              .flex()
              .flex_row()
              .items_center()
              .justify_center()
              .flex_none()
              .gap(px(4 * s))
              .h(px(std::round(24 * s)))
              .min_w(px(std::round(24 * s)))
              .pad_x(px(std::round(4 * s)))
              .rounded(4 * s)
              .border(1)
              .border_color(st.selected ? t.colors.ring : toolkit::Rgba{})
              .text_size(px(std::round(12 * s)))
              .text_color(t.colors.foreground)
              .tooltip([tooltip = std::move(tooltip)](Window& w) {
                return toolkit::into_any(toolkit::tooltip_content(w, tooltip));
              });
  if (st.selected) d.bg(t.colors.accent_background);
  if (st.disabled) {
    d.opacity(0.4f);
  } else {
    d.cursor_pointer()
        .hover([c = t.colors.secondary_hover](toolkit::StyleBuilder& b) { b.bg(c); })
        .on_click([weak = std::move(weak), click = std::move(click)](const toolkit::ClickEvent&, Window& w) {
          if (auto self = weak.upgrade()) click(self->get(), w);
        });
  }
  return face.on(std::move(d), std::round(14 * s));
}

Div separator(const toolkit::Theme& t, float s) {
  return std::move(toolkit::div().w(px(1)).h(px(std::round(14 * s))).flex_none().mx(px(2 * s)).bg(t.colors.border));
}

Div label(std::string text, const toolkit::Theme& t, float s) {
  // The fixed width makes the inputs after "Find:" and "With:" start at the same x, whatever the
  // words measure.
  return std::move(toolkit::div()
                       .w(px(std::round(32 * s)))
                       .flex_none()
                       .text_size(px(std::round(12 * s)))
                       .text_color(t.colors.muted_foreground)
                       .child(toolkit::text(std::move(text)).whitespace_nowrap()));
}

Div input_box(toolkit::TextInput& input, toolkit::ElementId id, Window& w, float s) {
  // Both inputs use this box: 320 wide at scale 1, giving way down to 120 when the row is short of
  // room.
  return std::move(toolkit::div()
                       .w(px(std::round(320 * s)))
                       .min_w(px(std::round(120 * s)))
                       .shrink(1)
                       .child(input.render(w, id)));
}

// The tab's search with one toggle flipped.
UiRoot::FindSpecSetter flip(bool& (*field)(SearchSpec&)) {
  // `field` picks the flag as a reference into the spec it is given, so the write lands in that
  // spec. The value is read when the setter runs, not when the button was drawn.
  return [field](SearchSpec& spec, std::optional<uint8_t>) {
    bool& f = field(spec);
    f = !f;
  };
}
UiRoot::FindSpecSetter flip_mode(QueryMode mode) {
  return [mode](SearchSpec& spec, std::optional<uint8_t>) {
    // Choosing the active mode again returns to Text. Since one field holds the mode, Regex and
    // Hex exclude each other: pressing Regex while in Hex gives Regex.
    spec.query.mode = spec.query.mode == mode ? QueryMode::Text : mode;
  };
}

}  // namespace

AnyElement UiRoot::find_bar_element(Window& window, const find_bar::Status& status, const SearchSpec& spec,
                                    const find_bar::Options& o) {
  const float s = effective_zoom();
  const toolkit::Theme& t = toolkit::theme::global(window.app()).active;
  // Captured by value in the clicks that name a tab, so they act on the tab the bar was drawn for.
  // Closing instead looks up the active tab at the time of the click.
  const app::TabId tab = state.tabs().active_tab().id;
  const toolkit::WeakEntity<UiRoot> weak = weak_self;
  // Captures this call's locals by reference, so it must not outlive the call. The click handlers
  // do, which is why they get the weak root and their own copies.
  auto button = [&](ElementId id, Face face, ToolState st, std::string tip, ToolClick click) {
    return tool_button(window, id, face, st, std::move(tip), weak, std::move(click), s);
  };
  // Sends a toggle through find_update_spec, so that the change reaches the tab's search and the
  // remembered toggles together.
  auto update = [tab](FindSpecSetter setter) {
    return [tab, setter = std::move(setter)](UiRoot& r, Window&) { r.find_update_spec(tab, setter); };
  };
  // Shared by previous, next and both replace buttons: without navigation all four are disabled.
  const ToolState navigation{.disabled = !o.navigation};

  Div row1 = toolkit::div()
                 .id(ElementId("find-bar-row", 0))
                 .flex()
                 .flex_row()
                 .items_center()
                 .w_full()
                 .h(px(std::round(34 * s)))
                 .gap(px(4 * s))
                 .pr(px(6 * s));
  // This cell is 22 wide at scale 1; the replace row begins with an empty cell of the same width
  // so that its label lines up with this one.
  row1.child(toolkit::div()
                 .w(px(std::round(22 * s)))
                 .flex_none()
                 .flex()
                 .items_center()
                 .justify_center()
                 .child(button("find-expand",
                               Face::icon(o.replace_row ? "icons/chevron-down.svg" : "icons/chevron-right.svg"), {},
                               o.replace_row ? "Hide the replace row" : "Show the replace row",
                               [](UiRoot& r, Window&) {
                                 r.find_replace_row = !r.find_replace_row;
                                 // The focus goes to the find input when take_input_requests next
                                 // runs.
                                 r.find_focus_request = true;
                                 r.refresh();
                               })));
  row1.child(label("Find:", t, s));
  row1.child(input_box(find_input, "find-input", window, s));
  row1.child(button("find-prev", Face::icon("icons/arrow-up.svg"), navigation, "Previous match (Shift-Enter)",
                    [tab](UiRoot& r, Window&) { r.find_navigate(tab, -1); }));
  row1.child(button("find-next", Face::icon("icons/arrow-down.svg"), navigation, "Next match (Enter)",
                    [tab](UiRoot& r, Window&) { r.find_navigate(tab, 1); }));
  row1.child(separator(t, s));
  row1.child(button("find-case", Face::icon("icons/case-sensitive.svg"), {.selected = spec.query.case_sensitive},
                    "Match case", update(flip([](SearchSpec& x) -> bool& { return x.query.case_sensitive; }))));
  row1.child(button("find-word", Face::icon("icons/whole-word.svg"), {.selected = spec.query.whole_word},
                    "Whole word", update(flip([](SearchSpec& x) -> bool& { return x.query.whole_word; }))));
  row1.child(button("find-regex", Face::icon("icons/regex.svg"), {.selected = spec.query.mode == QueryMode::Regex},
                    "Regular expression", update(flip_mode(QueryMode::Regex))));
  if (o.show_hex)
    row1.child(button("find-hex", Face::label("0x"), {.selected = spec.query.mode == QueryMode::Hex},
                      "Hex bytes (48 65 6c)", update(flip_mode(QueryMode::Hex))));
  row1.child(separator(t, s));
  {
    // The icon shows the current scope. open_find_scope_menu looks up the id "find-scope" to place
    // its menu, so the two must keep the same name.
    Div scope = button("find-scope", Face::icon(std::string(find_bar::scope_choice(spec.sides).icon)), {},
                       "Sides searched", [tab](UiRoot& r, Window& w) { r.open_find_scope_menu(tab, w); });
    row1.child(std::move(scope.child(toolkit::text("▾"))));
  }
  if (o.show_differences_only)
    row1.child(button("find-diff", Face::icon("icons/diff.svg"), {.selected = spec.differences_only},
                      "Differences only", update(flip([](SearchSpec& x) -> bool& { return x.differences_only; }))));
  if (o.show_narrow)
    row1.child(button("find-narrow", Face::label("Matches only"), {.selected = spec.matches_only},
                      "Show only the files with matches",
                      update(flip([](SearchSpec& x) -> bool& { return x.matches_only; }))));
  // An empty stretch that takes the spare width and pushes the status, the scan indicator and the
  // close button to the right end.
  row1.child(toolkit::div().flex_1());
  // The status's text for the test jig, which reads no pixels.
  auto status_note = std::make_shared<base::json::Value>(base::json::Value::object());
  status_note->add("text", status.text);
  // The position is added only when there is a current match, so a missing "side" tells "none"
  // apart from side 0.
  if (o.current) {
    status_note->add("side", base::json::Value(uint64_t(o.current->side)));
    status_note->add("line", base::json::Value(uint64_t(o.current->line)));
    status_note->add("start", base::json::Value(uint64_t(o.current->start)));
  }
  row1.child(toolkit::into_any(toolkit::DumpNote(
      toolkit::into_any(toolkit::div()
                            .id("find-status")
                            .flex_none()
                            .text_size(px(std::round(12 * s)))
                            .text_color(status.error ? t.colors.danger_background : t.colors.muted_foreground)
                            .child(toolkit::text(status.text).whitespace_nowrap())),
      std::move(status_note))));
  if (o.scan_view)
    if (AnyElement indicator = find_scan_indicator(window, *o.scan_view)) row1.child(std::move(indicator));
  row1.child(button("find-close", Face::icon("icons/x.svg"), {}, "Close (Esc)",
                    [](UiRoot& r, Window&) { r.find_close(); }));

  Div bar = toolkit::div()
                .id("find-bar")
                .flex_col()
                .w_full()
                .flex_none()
                .bg(t.colors.background)
                .border_b(1)
                .border_color(t.colors.border)
                .child(std::move(row1));
  if (o.replace_row) {
    // Reads as off when there is no layout. The click below stores the opposite of this drawn
    // value and writes straight to the layout, because the search spec has no such field.
    const bool keep_case = layout && layout->snapshot().find.keep_case;
    Div row2 = toolkit::div()
                   .id(ElementId("find-bar-row", 1))
                   .flex()
                   .flex_row()
                   .items_center()
                   .w_full()
                   .h(px(std::round(30 * s)))
                   .gap(px(4 * s))
                   .pr(px(6 * s))
                   .child(toolkit::div().w(px(std::round(22 * s))).flex_none())
                   .child(label("With:", t, s))
                   .child(input_box(replace_input, "replace-input", window, s));
    row2.child(button("find-replace", Face::icon("icons/replace.svg"), navigation,
                      "Replace this match and go to the next (Enter)",
                      [](UiRoot& r, Window&) { r.replace_current(); })
                   .child(toolkit::text("Replace").whitespace_nowrap()));
    row2.child(button("find-replace-all", Face::icon("icons/replace-all.svg"), navigation,
                      "Replace every match in the tab's files", [tab](UiRoot& r, Window&) { r.replace_all(tab); })
                   .child(toolkit::text("Replace All").whitespace_nowrap()));
    row2.child(separator(t, s));
    row2.child(button("find-keep-case", Face::label("Keep case"), {.selected = keep_case},
                      "Keep the case of what is replaced: soft → hard, Soft → Hard",
                      [keep_case](UiRoot& r, Window&) {
                        if (r.layout) r.layout->update([&](app::layout::Layout& l) { l.find.keep_case = !keep_case; });
                        r.refresh();
                      }));
    bar.child(std::move(row2));
  }
  // Drawn inside the bar for as long as the root holds the menu, which is until it is dismissed or
  // the find bar closes.
  if (find_scope_menu) bar.child(find_scope_menu->render(window));
  return toolkit::into_any(std::move(bar));
}

void UiRoot::open_find_scope_menu(app::TabId tab, Window& window) {
  // The tab's present scope decides which item is checked. A tab that is neither an explorer nor a
  // comparison gets no menu.
  std::optional<uint8_t> current;
  if (auto it = explorer_tabs.find(tab); it != explorer_tabs.end()) current = it->second.search.spec().sides;
  else if (auto c = compare_tabs.find(tab); c != compare_tabs.end()) current = c->second.stage.aligned.search.spec().sides;
  else return;
  // Under the button, from its left edge; the menu keeps clear of the
  // window's edges by itself.
  toolkit::Point at{0, 0};
  if (auto b = window.element_bounds("find-scope")) at = {b->origin.x, b->bottom()};
  // The root stores the menu and the menu stores these callbacks; a strong handle in them would
  // make a cycle that keeps the root alive.
  const toolkit::WeakEntity<UiRoot> weak = weak_self;
  toolkit::PopupMenu menu("find-scope-menu",
                          find_bar::side_menu_items(current,
                                                    [weak, tab](std::optional<uint8_t> sides) {
                                                      auto self = weak.upgrade();
                                                      if (!self) return;
                                                      // The scope applies to this tab's search alone:
                                                      // toggles_after does not copy the sides, so other
                                                      // tabs do not inherit it.
                                                      self->get().find_update_spec(
                                                          tab, [sides](SearchSpec& spec, std::optional<uint8_t>) {
                                                            spec.sides = sides;
                                                          });
                                                    }),
                          at, {.min_width = 160, .scale = effective_zoom()});
  menu.on_dismissed([weak](toolkit::MenuDismissReason) {
    if (auto self = weak.upgrade()) {
      self->get().find_scope_menu.reset();
      self->get().refresh();
    }
  });
  // The menu is set up completely before the move below; after that `menu` no longer holds it.
  // When the menu goes, the focus returns to the find input.
  menu.restore_focus_to(find_input.focus_handle());
  menu.focus(window);
  find_scope_menu = std::move(menu);
  refresh();
}

void UiRoot::find_close() {
  // The replace row and the scope menu belong to the root, not to a tab, so they go whichever tab
  // is active. The tab itself loses its open flag and current match but keeps its spec, so
  // reopening finds the same query and toggles.
  find_replace_row = false;
  find_scope_menu.reset();
  const app::TabId active = state.tabs().active_tab().id;
  if (auto it = compare_tabs.find(active); it != compare_tabs.end()) {
    it->second.find_bar_open = false;
    it->second.stage.aligned.search.set_current(std::nullopt);
  } else if (auto ex = explorer_tabs.find(active); ex != explorer_tabs.end()) {
    ex->second.find_bar_open = false;
    ex->second.search.set_current(std::nullopt);
  }
  refresh();
}

void UiRoot::find_open(app::TabId tab, std::optional<std::string> needle) {
  // Generic because the two tab kinds have different search types. The stored toggles are applied
  // on a tab's first opening only; after that `seeded` is set and the tab keeps what was chosen in
  // it.
  auto open_in = [&](auto& search, bool& seeded, bool& open) {
    std::optional<app::layout::FindToggles> remembered;
    if (!seeded) {
      seeded = true;
      if (layout) remembered = layout->snapshot().find;
    }
    search.set_spec(find_bar::find_open_spec(search.spec(), remembered));
    open = true;
  };
  if (auto it = explorer_tabs.find(tab); it != explorer_tabs.end()) {
    ExplorerTabState& e = it->second;
    open_in(e.search, e.find_toggles_seeded, e.find_bar_open);
  } else if (auto c = compare_tabs.find(tab); c != compare_tabs.end()) {
    CompareTabState& s = c->second;
    // Taken before open_in, which sets the spec. If the number differs afterwards, the pending
    // jump belonged to the former spec and is dropped; otherwise it stays.
    const uint64_t generation = s.stage.aligned.search.spec_generation();
    open_in(s.stage.aligned.search, s.find_toggles_seeded, s.find_bar_open);
    if (s.stage.aligned.search.spec_generation() != generation) s.pending_jump.reset();
  } else {
    return;
  }
  find_focus_request = true;
  // Without a needle the input keeps its text, so reopening continues with the last query.
  if (needle) pending_find_text = std::move(needle);
  refresh();
}

std::optional<std::string> UiRoot::selection_needle() const {
  // The emptiness test has to come before the primary selection is asked for.
  if (!editor.text_focus || editor.selections.items.empty()) return std::nullopt;
  const auto& primary = editor.selections.primary_selection();
  if (primary.empty()) return std::nullopt;
  const auto start = primary.start(), end = primary.end();
  if (start.row != end.row) return std::nullopt;
  const std::optional<core::content::ContentSnapshot> content = focused_content(*editor.text_focus);
  // The selection may name a row the content no longer has, so the row is checked before the line
  // is read.
  if (!content || start.row >= content->line_count()) return std::nullopt;
  // Held in a variable because `line` is a view into it.
  const auto bytes = content->line_bytes(start.row);
  std::string_view line = bytes.view();
  // The line feed must go first: "ab\r\n" becomes "ab\r" and then "ab". The other way round, the
  // carriage return would stay and could end up in the needle.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return find_bar::needle_in_line(line, start.column, end.column);
}

// Works on a copy of the tab's spec: the setter changes it, set_spec puts it back, and a changed
// generation discards the landing or jump still waiting. The same copy then updates the remembered
// toggles. An unknown tab returns before any of this.
void UiRoot::find_update_spec(app::TabId tab, const FindSpecSetter& setter) {
  // The editor's side when its focus lies in this tab.
  std::optional<uint8_t> side;
  if (editor.text_focus && editor.text_focus->tab == tab) side = editor.text_focus->side;
  bool explorer = false;
  SearchSpec spec;
  if (auto it = explorer_tabs.find(tab); it != explorer_tabs.end()) {
    explorer = true;
    spec = it->second.search.spec();
    setter(spec, side);
    const uint64_t generation = it->second.search.spec_generation();
    it->second.search.set_spec(spec);
    if (it->second.search.spec_generation() != generation) it->second.find_landing.reset();
  } else if (auto c = compare_tabs.find(tab); c != compare_tabs.end()) {
    view::search::PairSearchState& search = c->second.stage.aligned.search;
    spec = search.spec();
    setter(spec, side);
    const uint64_t generation = search.spec_generation();
    search.set_spec(spec);
    if (search.spec_generation() != generation) c->second.pending_jump.reset();
  } else {
    return;
  }
  if (layout) {
    const app::layout::FindToggles stored = layout->snapshot().find;
    // Empty when no remembered toggle changed, as after a change of scope, and then the layout is
    // not written.
    if (auto next = find_bar::toggles_after(stored, spec, explorer))
      layout->update([&](app::layout::Layout& l) {
        // keep_case may have changed since the snapshot: it stays the store's.
        const bool keep = l.find.keep_case;
        l.find = *next;
        l.find.keep_case = keep;
      });
  }
  refresh();
}

// Codes: 0 opens the bar, 1 opens it with the replace row, 2 toggles it, 3 and 4 go to the next
// and previous match, 5 opens it only with a selection to search for. Higher codes are ignored.
void UiRoot::apply_find_request(uint8_t code) {
  if (code > 5) return;
  const app::TabId tab = state.tabs().active_tab().id;
  // Handled first because, with nothing open to close, it turns into code 0 and must then pass
  // through the branches below as an ordinary opening.
  if (code == 2) {
    if (find_bar_open()) {
      find_close();
      return;
    }
    if (repository_find_open()) {
      repository_find_close();
      refresh();
      return;
    }
    code = 0;
  }
  if (repository_tabs.contains(tab)) {
    // A repository tab has its own find: besides stepping, every remaining code just opens its
    // input, with no needle taken and no replace row.
    if (code == 3 || code == 4) repository_find_step(tab, code == 3 ? 1 : -1);
    else repository_find_open_input(tab);
    refresh();
    return;
  }
  const bool explorer = explorer_tabs.contains(tab);
  if (!explorer && !compare_tabs.contains(tab)) return;
  if (code == 3 || code == 4) {
    const int step = code == 3 ? 1 : -1;
    if (explorer) explorer_find_navigate(tab, step);
    else find_navigate(tab, step);
    refresh();
    return;
  }
  // Taken from the editor's primary selection. Code 5 gives up without one, while 0 and 1 open the
  // bar with the text already there.
  std::optional<std::string> needle = selection_needle();
  if (code == 5 && !needle) return;
  // Set but not cleared here: code 0 leaves a replace row that is already showing in place.
  if (code == 1) find_replace_row = true;
  find_open(tab, std::move(needle));
}

}  // namespace quibra::ui
