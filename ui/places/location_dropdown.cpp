// The location dropdown's element, its highlight and its pick.
#include "ui/places/location_dropdown.h"

#include <cmath>
#include <string>

#include "base/utf8.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/places/path_runs.h"

namespace quibra::ui {

using namespace toolkit;

namespace location_suggest {

// Builds the list shown under an edited location field and turns a press on one of its rows into a
// commit. The caller hands in the rows and the highlight; the arrow keys' next highlight is worked
// out apart from the drawing, as a pure function. Drawing walks the rows once, puts a heading
// wherever the section changes and gives each row a handler with a weak reference to the root. A
// press goes through location_pick, which fills the side's input and then calls the same
// location_commit that Enter does.
std::string_view section_title(SuggestionSection section) {
  switch (section) {
    case SuggestionSection::Here: return "Here";
    case SuggestionSection::Recent: return "Recent";
    case SuggestionSection::Places: return "Places";
  }
  // Reached just for a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new section is left out.
  return "Here";
}

std::optional<size_t> moved_highlight(std::optional<size_t> current, size_t rows, bool down) {
  // Tested first because `rows - 1` below would wrap around to a huge index with no rows.
  if (rows == 0) return current;
  // A highlight can be left over from a longer list: with 7 of 4 rows, Down gives 0 and Up gives
  // 3, as if nothing were lit.
  if (!current || *current >= rows) return down ? 0 : rows - 1;
  if (down) return *current + 1 == rows ? 0 : *current + 1;
  // Zero is caught before the subtraction, since the index is unsigned.
  return *current == 0 ? rows - 1 : *current - 1;
}

}  // namespace location_suggest

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // Changes ASCII letters alone; the bytes of longer UTF-8 characters lie above that range and
  // pass through whole.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

AnyElement UiRoot::location_dropdown(size_t side, const std::vector<SuggestionRow>& rows,
                                     std::optional<size_t> highlight, Window& window) {
  UiRoot& root = *this;
  QUIBRA_INVARIANT(side < 2, "a location side is 0 or 1");
  const float s = root.effective_zoom();
  const Theme& theme = theme::global(window.app()).active;
  const std::string mono = root.content_monospace_face();
  const float icon = std::round(14 * s);
  WeakEntity<UiRoot> self = root.weak_self;

  Div box = div().id(ElementId("location-dropdown", side)).flex().flex_col().w_full().border(1)
                .border_color(theme.colors.border).rounded(6 * s).bg(theme.colors.popover_background)
                .text_color(theme.colors.popover_foreground).shadow({Rgba::hex(0x00000044), {0, 8}, 24, 0})
                .text_size(px(12 * s)).overflow_hidden();
  // Empty at first, so the first row gets a heading too. Rows must come grouped by section: a
  // section that came back later would get a second heading with the same id.
  std::optional<SuggestionSection> section;
  for (size_t i = 0; i < rows.size(); ++i) {
    const SuggestionRow& row = rows[i];
    if (row.section != section) {
      section = row.section;
      box.child(div().id(ElementId("location-heading", static_cast<uint64_t>(row.section))).pad_x(px(8 * s))
                    .pad_y(px(3 * s)).text_size(px(10.5f * s)).text_color(theme.colors.muted_foreground)
                    .child(text(upper(location_suggest::section_title(row.section)))));
    }
    const bool lit = highlight == i;
    // The kind is what is known of the path already; the disk is read off the frame.
    const RootKind kind = root.root_kind(base::to_valid_utf8(row.path.native()));
    // Row 2 of side 1 gets id 4098. The ids of the two sides stay apart as long as a side has no
    // more than kSideIds rows. The handler below copies the path, as `rows` belongs to the caller
    // and may be gone by the time of the press.
    Div line = div().id(ElementId("location-suggestion", side * location_suggest::kSideIds + i)).flex().flex_row()
                   .items_center().gap(px(6 * s)).h(px(location_suggest::kRowHeight * s)).flex_none()
                   .pad_x(px(8 * s)).cursor_pointer()
                   .hover([c = theme.colors.list_hover](StyleBuilder& st) { st.bg(c); })
                   .on_mouse_down(MouseButton::Left, [self, side, path = row.path](const MouseDownEvent&, Window& w) {
                     // Stopped here so the press doesn't also act on what lies around or under the
                     // dropdown.
                     w.stop_propagation();
                     if (auto r = self.upgrade()) r->get().location_pick(side, path);
                   })
                   .child(svg_asset(std::string(kind.icon())).w(px(icon)).h(px(icon)).flex_none()
                              .text_color(theme.colors.muted_foreground));
    if (lit) line.bg(theme.colors.list_active);
    Div label = div().min_w(px(0)).shrink().overflow_hidden().child(text(row.label).whitespace_nowrap().truncate());
    if (row.section != SuggestionSection::Places) label.font_family(mono);
    line.child(std::move(label));
    // Either the parent or an empty box takes up the free width, so the Enter hint of a lit row
    // sits at the right edge in both cases.
    if (row.parent)
      line.child(div().min_w(px(0)).flex_1().overflow_hidden().font_family(mono)
                     .text_color(theme.colors.muted_foreground)
                     .child(text(*row.parent).whitespace_nowrap().truncate()));
    else
      line.child(div().flex_1());
    if (lit)
      line.child(div().flex_none().text_size(px(11 * s)).text_color(theme.colors.muted_foreground).child(text("Enter")));
    box.child(std::move(line));
  }
  box.child(div().id("location-dropdown-footer").flex().flex_row().items_center().gap(px(10 * s))
                .h(px(location_suggest::kFooterHeight * s)).flex_none().pad_x(px(8 * s)).border_t(1)
                .border_color(theme.colors.border).text_size(px(11 * s)).text_color(theme.colors.muted_foreground)
                .child(div().flex_none().child(text("Enter opens")))
                .child(div().flex_none().child(text("Esc reverts")))
                .child(div().flex_1())
                .child(div().min_w(px(0)).overflow_hidden().font_family(mono)
                           .child(text("archive.zip!/  repo@rev:path").whitespace_nowrap().truncate())));
  return into_any(std::move(box));
}

void UiRoot::location_pick(size_t side, const std::filesystem::path& path) {
  UiRoot& root = *this;
  QUIBRA_INVARIANT(side < 2, "a location side is 0 or 1");
  // The text goes in before the commit because the commit works on what the input holds. The
  // path's native bytes need not be UTF-8, so they are made valid first.
  root.location_inputs[side].set_text(base::to_valid_utf8(path.native()));
  // The press takes the focus from the input: the flag keeps that from
  // ending the edit.
  if (root.location_edit) {
    // Cleared before the commit, so that no highlighted row competes with the text just picked.
    root.location_edit->highlight.reset();
    root.location_edit->refused = true;
  }
  root.location_commit(side);
}

}  // namespace quibra::ui
