// The about card: the icon, name and version, a note for a guest or an
// instance without an endpoint, the maker's links and legal lines, and the
// way to the open-source notices.
#include "ui/dialogs/about_dialog.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/version.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/selectable_text.h"
#include "toolkit/theme/theme_registry.h"
#include "toolkit/window.h"
#include "ui/compare_view/scroll_area.h"
#include "ui/frame/ui_root.h"
#include "ui/shell/pick_panel.h"
#include "ui/shell/shell.h"

namespace quibra::ui {

using namespace toolkit;

namespace about_dialog {

// Builds the about card as a fresh element tree on each call, and holds the steps that open and
// close it. Opening stores the list of field ids whose selection is kept, and the card checks that
// list for every selectable line, so opening has to come before building. The instance and maker
// ids are spelled out both in that list and in the card, and must agree or a line loses its
// selection on the next frame. The free functions choose the note, the icon and the ids from plain
// values; a guest's note wins over the one for a lacking endpoint.
AboutInstanceLines AboutInstanceLines::of(bool guest, bool has_endpoint) {
  if (guest)
    return {{"Guest \u2014 a Quibra that did not respond", "is already running;",
             "nothing this process does is remembered."}};
  if (!has_endpoint) return {{"No endpoint \u2014 each launch starts its own copy."}};
  return {};
}

std::string_view icon_path(float scale, float display_scale_factor) {
  // The icon is 72 units wide, and both factors turn that into device pixels: at scale 1 on a
  // display with factor 2 the lookup asks for 144.
  return pick_panel::logo_path_for(72 * scale * display_scale_factor);
}

std::vector<std::string> field_ids(size_t maker_lines) {
  std::vector<std::string> ids = {"about-name", "about-version", "about-instance", "about-instance-2",
                                  "about-instance-3"};
  // Numbering starts at 1, as in the card: two maker lines add about-maker-1 and about-maker-2
  // after the five fixed ids.
  for (size_t i = 0; i < maker_lines; ++i) ids.push_back(fmt::format("about-maker-{}", i + 1));
  return ids;
}

}  // namespace about_dialog

void UiRoot::open_about_dialog() {
  about_requested = false;
  // Counted once per opening. A maker line added while the card is up has no kept id until the
  // card is opened again.
  about_selections.field_ids = about_dialog::field_ids(shell.get().maker.lines.size());
  ++about_selections.opening;
  // A selection made in an earlier opening does not come back.
  window().clear_text_selection();
  dialogs.about = true;
  refresh();
}

void UiRoot::close_about_dialog() {
  dialogs.about = false;
  refresh();
}

AnyElement UiRoot::about_dialog(Window& w) {
  if (!dialogs.about) return {};
  const Theme& theme = theme::global(w.app()).active;
  const ThemeColors& c = theme.colors;
  const float s = effective_zoom();
  const AppShell& app_shell = shell.get();
  const MakerDetails& maker = app_shell.maker;

  // A field with a handle keeps its id, and with it its selection, from frame
  // to frame; one without gets a new id each frame.
  const auto field = [&](std::string_view id, std::string text) {
    const bool kept = std::ranges::find(about_selections.field_ids, id) != about_selections.field_ids.end();
    // Static, so the count runs on over calls and frames. Restarted at 0 each time, it would hand
    // out the same id again and the field would count as kept.
    static uint64_t unkept = 0;
    ElementId eid = kept ? ElementId(std::string(id)) : ElementId(std::string(id), ++unkept);
    return selectable_text(std::move(text)).id(std::move(eid));
  };
  // The handler owns its copy of the address because it runs on a later click, after this build
  // has returned.
  const auto open = [this](std::string url) {
    return [this, url = std::move(url)](Window&) {
      // Looked up at the click, not at the build. The window's own services go before the shell's,
      // and with neither the click does nothing.
      std::shared_ptr<NativeServices> services = native_services ? native_services : shell.get().native_services;
      if (services) (void)services->open_url(url);
    };
  };
  const auto link_row = [&](ElementId id) { return div().id(std::move(id)).flex_row().justify_center().gap(px(16 * s)); };

  Div content = div().id("about-content").flex_col().items_center().gap(px(8 * s)).p(px(24 * s));
  const float device = w.platform_window().scale_factor();
  const std::string_view icon = about_dialog::icon_path(s, device);
  // The image path doubles as the box's id, so the tree shows which size was chosen. The box keeps
  // its size and shadow even when no image comes back.
  Div icon_box = div().id(ElementId(std::string(icon))).w(px(72 * s)).h(px(72 * s)).rounded(16 * s)
                     .shadow(BoxShadow{Rgba{0, 0, 0, 0.28f}, {0, 2 * s}, 10 * s, 0});
  if (auto image = pick_panel::logo_image(w, icon)) icon_box.child(img(image).size_full());
  content.child(std::move(icon_box));
  content.child(div().text_size(px(20 * s)).font_weight(600).child(field("about-name", "Quibra")));
  content.child(div().text_color(c.muted_foreground)
                    .child(field("about-version", fmt::format("Version {}", base::kVersion))));
  // The shell stores the lack of an endpoint while the note asks for its presence, hence the
  // negation.
  const auto note = about_dialog::AboutInstanceLines::of(app_shell.guest, !app_shell.no_endpoint);
  static constexpr std::string_view kInstanceIds[] = {"about-instance", "about-instance-2", "about-instance-3"};
  // The limit of 3 keeps the index inside kInstanceIds; a longer note would be cut off there.
  for (size_t i = 0; i < note.lines.size() && i < 3; ++i)
    content.child(div().text_size(px(12 * s)).text_color(c.warning).child(field(kInstanceIds[i], note.lines[i])));

  Div web = link_row("about-links");
  // An empty address drops its link, so no handler is made that would open an empty string.
  if (!maker.website.empty()) web.child(link(w, "about-website", "Website", open(maker.website)));
  if (!maker.support.empty()) web.child(link(w, "about-support", "Support", open(maker.support)));
  content.child(std::move(web));
  Div legal = div().id("about-maker").flex_col().items_center().text_size(px(12 * s)).text_color(c.muted_foreground);
  for (size_t i = 0; i < maker.lines.size(); ++i)
    legal.child(field(fmt::format("about-maker-{}", i + 1), maker.lines[i]));
  content.child(std::move(legal));
  Div legal_links = link_row("about-legal-links");
  if (!maker.privacy.empty()) legal_links.child(link(w, "about-privacy", "Privacy", open(maker.privacy)));
  if (!maker.terms.empty()) legal_links.child(link(w, "about-terms", "License Terms", open(maker.terms)));
  legal_links.child(link(w, "about-third-party", "Third-Party Licenses", [this](Window& w) {
    // The card goes first, so the two dialogs are not up together. The web links, by contrast,
    // leave it open.
    close_about_dialog();
    open_licenses_dialog(w);
  }));
  content.child(std::move(legal_links));

  const ScrollAreaId area{"about"};
  ScrollHandle handle = scroll_handle(area);
  // In a window 800 high the card's content stops at 720 and scrolls beyond that.
  Div scrolled = div().id("about-scroll").flex_col().max_h(px(0.9f * w.viewport_size().height)).overflow_y_scroll()
                     .track_scroll(handle).child(std::move(content));
  // Presses inside the card end here. Passed on, they would reach the backdrop's handler and close
  // the card.
  Div card = div().id("about-card").relative().flex_col().w(px(520 * s)).rounded(12 * s).border(1)
                 .border_color(c.border).bg(c.background).text_color(c.foreground)
                 .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w) { w.stop_propagation(); });
  card.child(std::move(scrolled));
  card.child(scroll_chrome_with(area, handle, {}));

  // Holds dialog_focus, through which the key handler below gets its Escape.
  Div backdrop = div().id("about-backdrop").absolute().top(px(0)).left(px(0)).size_full().flex().items_center()
                     .justify_center().bg(Rgba{0, 0, 0, 0.4f}).block_mouse().track_focus(dialog_focus);
  backdrop.on_mouse_down(MouseButton::Left, [self = weak_self](const MouseDownEvent&, Window& w) {
    w.stop_propagation();
    if (auto r = self.upgrade()) r->get().close_about_dialog();
  });
  backdrop.on_key_down([self = weak_self](const KeyDownEvent& e, Window& w) {
    std::string key = e.keystroke.key;
    // Folds ASCII letters only, whatever the locale, so "Escape" and "escape" both match. Other
    // keys travel on untouched.
    std::ranges::transform(key, key.begin(), [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; });
    if (key != "escape") return;
    w.stop_propagation();
    if (auto r = self.upgrade()) r->get().close_about_dialog();
  });
  return into_any(std::move(backdrop).child(std::move(card)));
}

}  // namespace quibra::ui
