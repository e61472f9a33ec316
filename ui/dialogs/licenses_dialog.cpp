// The open-source notices dialog: the notice lines, loaded once per window,
// in a list that builds only the rows in view.
#include "ui/dialogs/licenses_dialog.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/dialogs/dialog_utils.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/assets.h"

namespace quibra::ui {

using namespace toolkit;

namespace licenses_dialog {

// Adds to out without clearing it, so several texts can be joined by repeated calls. Empty text
// adds nothing, and a closing line break adds no empty line: "a\nb\n" gives "a" and "b".
void append_lines(std::string_view text, std::vector<std::string>& out) {
  // The views below point into this repaired copy, which lives until the function returns;
  // emplace_back copies each line out of it.
  const std::string valid = base::to_valid_utf8(text);
  std::string_view rest = valid;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    // With no line feed left, end is npos and substr takes the whole remainder.
    std::string_view line = rest.substr(0, end);
    // A carriage return is dropped only as part of a CR LF pair. One inside a line, or at the very
    // end of the text without a line feed, is kept.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.emplace_back(line);
    // Needed before the step below: npos + 1 wraps to 0, so nothing would be removed and the loop
    // would never end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

// The asset's lines come first, then two empty lines, then the listing. A missing asset leaves one
// line naming the file instead of failing, so the result always has at least the two empty lines.
std::vector<std::string> notice_lines_from(std::optional<std::string_view> asset, std::string_view listing) {
  std::vector<std::string> lines;
  lines.reserve(20'000);
  if (asset)
    append_lines(*asset, lines);
  else
    lines.push_back(fmt::format("[missing notice file: {}]", kAssetNotices));
  lines.emplace_back();
  lines.emplace_back();
  append_lines(listing, lines);
  return lines;
}

std::vector<std::string> load_notice_lines() { return notice_lines_from(Assets::get(kAssetNotices), package_listing()); }

// Nine tenths of the window, held within fixed limits. A 1000 by 100 window gives width 900,
// height 90 raised to 320, and top 5 raised to 8. Under 520 wide, the left edge goes negative and
// the dialog hangs over evenly on both sides.
Bounds dialog_bounds(Size window) {
  const float w = std::clamp(0.9f * window.width, 520.f, 900.f);
  const float h = std::clamp(0.9f * window.height, 320.f, 1400.f);
  const float top = std::max(8.f, 0.05f * window.height);
  return {{(window.width - w) / 2, top}, {w, h}};
}

}  // namespace licenses_dialog

void UiRoot::open_licenses_dialog(Window&) {
  // Loaded on first opening only. Closing leaves the pointer set, so opening again reuses the same
  // vector.
  if (!notice_lines) notice_lines = std::make_shared<const std::vector<std::string>>(licenses_dialog::load_notice_lines());
  dialogs.open_source_notices = true;
  refresh();
}

void UiRoot::close_licenses_dialog() {
  dialogs.open_source_notices = false;
  refresh();
}

AnyElement UiRoot::licenses_dialog(Window& w) {
  // Both are needed: the flag says the dialog is open, and the list below dereferences the lines.
  // Otherwise an empty element is returned.
  if (!dialogs.open_source_notices || !notice_lines) return {};
  const Theme& theme = theme::global(w.app()).active;
  const ThemeColors& c = theme.colors;
  const float s = effective_zoom();
  const Bounds at = licenses_dialog::dialog_bounds(w.viewport_size());

  const ScrollAreaId area{"licenses"};
  ScrollHandle handle = scroll_handle(area);
  const float row_height = 18 * s;
  // The callback holds its own shared pointer to the lines, so they stay alive as long as the list
  // can ask for rows. begin and end index the whole vector, which gives each row the same id
  // wherever the list is scrolled.
  UniformList list = uniform_list("licenses-text", notice_lines->size(),
                                  [lines = notice_lines, row_height](size_t begin, size_t end, Window&) {
                                    std::vector<AnyElement> rows;
                                    rows.reserve(end - begin);
                                    for (size_t i = begin; i < end; ++i)
                                      rows.push_back(into_any(div().id(ElementId("licenses-row", i)).h(px(row_height)).whitespace_nowrap()
                                                                  .child(text((*lines)[i]))));
                                    return rows;
                                  });
  // The list gets the dialog's height less 90 zoomed pixels, but at least 120. At height 540 and
  // zoom 1 that is 450; at height 320 and zoom 3, 50 is raised to 120.
  list.h(px(std::max(120.f, at.size.height - 90 * s))).track_scroll(handle);
  Div body = div().relative().flex_col().min_h(px(0)).text_size(px(12 * s)).font_family(theme.mono_font_family)
                 .text_color(c.foreground);
  body.child(std::move(list));
  // Given the same area and handle as the list, so both work on one scroll position.
  body.child(scroll_chrome_with(area, handle, {}));

  return dialog_utils::dialog_frame(theme, {.id = "licenses-dialog",
                                            .width = at.size.width,
                                            .title = "Third-Party Licenses",
                                            .title_option = true,
                                            .body = into_any(std::move(body)),
                                            .footer = {},
                                            .root = weak_self,
                                            .dismiss = [](UiRoot& r) { r.close_licenses_dialog(); },
                                            .focus = dialog_focus,
                                            .cancel = [self = weak_self](Window&) {
                                              // Only a weak reference is captured, so the callback
                                              // doesn't keep the root alive and does nothing once
                                              // it is gone.
                                              if (auto r = self.upgrade()) r->get().close_licenses_dialog();
                                            },
                                            .top = at.origin.y,
                                            .height = at.size.height});
}

// The feedback dialog, the about card and the notices, in their slots.
void UiRoot::build_desktop_info_overlays() {
  // Each slot is assigned on every call, open or not, so the empty element of a closed notices
  // dialog replaces the one drawn before.
  Window& w = window();
  overlays[static_cast<size_t>(OverlaySlot::FeedbackDialog)] = feedback_dialog(w);
  overlays[static_cast<size_t>(OverlaySlot::AboutDialog)] = about_dialog(w);
  overlays[static_cast<size_t>(OverlaySlot::OpenSourceNotices)] = licenses_dialog(w);
}

}  // namespace quibra::ui
