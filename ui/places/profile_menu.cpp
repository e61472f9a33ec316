// The session toolbar's profile button with its popover, the profile menu,
// picking a profile, and the menu's Save, Save as and Reset.
#include <utility>

#include "fmt/format.h"
#include "base/ascii.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/compare_tabs/session_model.h"
#include "ui/compare_view/text_measure.h"
#include "ui/frame/ui_root.h"
#include "ui/places/profile_editor.h"
#include "ui/places/profile_view.h"
#include "ui/transfers/name_prompts.h"

namespace quibra::ui {

using namespace toolkit;
using app::settings::Settings;

namespace {

// Both budgets count the ellipsis. For the name "abcdefghijklmnopqrstuvwxyz0123", 30 characters
// long, the button shows 7 leading characters, the ellipsis and 8 trailing ones; the menu shows
// 11, the ellipsis and 12.
constexpr size_t kButtonChars = 16;
constexpr size_t kMenuChars = 24;

// Lays an unpainted canvas over the whole of its parent and writes the bounds it is given into
// `cell`. The parent must be relative, or the absolute canvas measures some other box. The weak
// pointer lets an element outlive the cell without keeping it alive.
AnyElement bounds_probe(ElementId id, std::weak_ptr<Bounds> cell) {
  return into_any(canvas([cell](const Bounds& b, Window&) {
                    if (auto c = cell.lock()) *c = b;
                  })
                      .id(std::move(id))
                      .absolute()
                      .top(px(0))
                      .left(px(0))
                      .size_full());
}

// The radius is half the side at any zoom `z`, so the square draws as a circle.
Div divergence_dot(const Theme& theme, float z) {
  return div().id("dot").flex_none().w(px(6 * z)).h(px(6 * z)).rounded(3 * z).bg(theme.colors.warning);
}

// A profile change over unsaved edits is refused, and told.
bool refused_for_edits(UiRoot& r, app::TabId tab) {
  // True means refused: the notice is already shown, and the caller must return before it changes
  // settings or the tab.
  if (!r.tab_is_dirty(tab)) return false;
  r.notify_user(tab_notice(tab, std::string(profile_view::kDirtyRefusal), NoticeLevel::Warning));
  return true;
}

}  // namespace

// Gives the button alone while the popover is closed, and the button plus an overlay while it is
// open. The result is empty without a window, or when the active tab has no comparison model to
// read a profile from.
std::optional<AnyElement> UiRoot::session_toolbar_profile_button() {
  if (!window_) return std::nullopt;
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.model) return std::nullopt;
  Window& w = *window_;
  const Theme theme = theme_of(w);
  const float z = effective_zoom();
  // When the tab's id no longer names a stored profile this is a stand-by profile, the default
  // one, so the button still has a name to show.
  const app::settings::Profile profile = profile_of(it->second.model->profile_id());
  const ProfileDivergence drift = profile_divergence_of(it->second);
  const bool open = profile_popover_open;
  const std::string tip =
      fmt::format("Profile — {}\n{}", profile.name,
                  drift.any() ? fmt::format("Changed in this tab: {} · Save to profile or Reset in the menu",
                                            drift.describe())
                              : std::string("This comparison's filter, layout, matching and sort come from it"));
  // The handlers below keep a weak reference and upgrade it when they run; an event arriving after
  // the root is gone does nothing.
  WeakEntity<UiRoot> self = weak_self;
  Div button = div().id("session-toolbar-profile").flex().flex_row().flex_none().items_center().gap(px(4 * z))
                   .h(px(26 * z)).pad_x(px(8 * z)).rounded(theme.radius).cursor_pointer().text_size(px(12 * z))
                   .whitespace_nowrap()
                   .hover([c = theme.colors.secondary_hover](StyleBuilder& b) { b.bg(c); })
                   .child(text(truncate_middle(profile.name, kButtonChars)));
  if (drift.any()) button.child(divergence_dot(theme, z));
  button.child(svg_asset(open ? "icons/chevron-up.svg" : "icons/chevron-down.svg").size(px(12 * z)));
  if (open)
    button.bg(theme.colors.accent_background).text_color(theme.colors.accent_foreground);
  else
    button.tooltip([tip](Window& win) { return into_any(tooltip_content(win, tip)); });
  button.on_click([self](const ClickEvent&, Window&) {
    // Reads the flag at click time rather than capturing `open`, so the toggle starts from the
    // current state even if it changed after this button was built.
    if (auto r = self.upgrade()) r->get().profile_popover_changed(!r->get().profile_popover_open);
  });

  // The button has to be relative for the probe to take on its size. The probe records where the
  // trigger is, which both the panel's position and the outside-press test below rely on.
  button.relative().child(bounds_probe("profile-trigger-probe", profile_trigger_bounds));
  Div out = div().relative().flex_none().child(std::move(button));
  if (!open) return into_any(std::move(out));

  // The probe added above has not run for this build yet, so this is the rectangle it stored
  // earlier. The panel hangs 4 pixels below its lower left corner.
  const Bounds anchor = *profile_trigger_bounds;
  std::weak_ptr<Bounds> trigger_cell = profile_trigger_bounds;
  // The panel sits inside the layer whose mouse-down handler closes the popover. Stopping a left
  // press here keeps it from reaching that handler; otherwise pressing a menu row would close the
  // popover before its click completed.
  Div panel = div().id("panel").flex_col().p(px(6 * z)).rounded(theme.radius + 2).border(1)
                  .border_color(theme.colors.border).bg(theme.colors.popover_background)
                  .text_color(theme.colors.popover_foreground).shadow({Rgba::hex(0x00000033), {0, 4}, 16, 0})
                  .block_mouse()
                  .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& win) { win.stop_propagation(); })
                  .child(profile_editor->open ? profile_editor_panel() : profile_menu_panel());
  // A press outside closes the popover; one on the trigger is the trigger's.
  Div layer = div().id("profile-popover")
                  .on_mouse_down(MouseButton::Left, [self, trigger_cell](const MouseDownEvent& e, Window&) {
                    auto r = self.upgrade();
                    if (!r) return;
                    // Without this exception a press on the trigger would close the popover, and
                    // the click completing that press would toggle it open again.
                    if (auto t = trigger_cell.lock(); t && t->contains(e.position)) return;
                    r->get().profile_popover_changed(false);
                  })
                  .child(anchored().position({anchor.left(), anchor.bottom() + 4}).margin(8).child(std::move(panel)));
  out.child(overlay_layer(w, std::move(layer), 15));
  return into_any(std::move(out));
}

void UiRoot::profile_popover_changed(bool open) {
  profile_popover_open = open;
  // The next opening starts on the menu.
  if (!open) profile_editor->open = false;
  refresh();
}

// Builds the rows, check mark and labels from one settings snapshot, so they agree with each other
// even if another window edits the profiles meanwhile. The handlers carry ids and look the profile
// up again when clicked.
AnyElement UiRoot::profile_menu_panel() {
  Window& w = window();
  const Theme theme = theme_of(w);
  const float z = effective_zoom();
  const Settings now = settings.snapshot();
  const app::TabId tab = state.tabs().active_tab().id;
  const CompareTabState* s = nullptr;
  if (auto it = compare_tabs.find(tab); it != compare_tabs.end() && it->second.model) s = &it->second;
  const uint32_t bound_id = s ? s->model->profile_id() : 0;
  const ProfileDivergence drift = s ? profile_divergence_of(*s) : ProfileDivergence{};
  const app::settings::Profile bound = profile_of(bound_id);
  // `bound` alone cannot tell a missing profile from the default, since a missing id resolves to
  // the default. Looking the id up in the snapshot can: with id 150 and no such profile, no row is
  // checked and Save asks for a name.
  const bool names_profile = now.profile(bound_id) != nullptr;
  WeakEntity<UiRoot> self = weak_self;

  Div menu = div().id("profile-menu").flex_col().min_w(px(220 * z)).text_size(px(13 * z));
  const auto line = [&](size_t n) {
    return into_any(div().id(ElementId("profile-separator", n)).h(px(9 * z)).flex().items_center()
                        .child(div().w_full().h(px(1)).bg(theme.colors.border)));
  };
  const auto entry = [&](ElementId id) {
    return div().id(std::move(id)).flex().flex_row().items_center().gap(px(8 * z)).h(px(26 * z)).pad_x(px(8 * z))
        .rounded(theme.radius).whitespace_nowrap();
  };
  const auto row = [&](const app::settings::Profile& p) {
    // Copied because the click handler outlives the profile reference `p`.
    const uint32_t id = p.id;
    // The cell keeps its width without a check mark, so names in marked and unmarked rows start at
    // the same place.
    Div check = div().flex_none().w(px(14 * z)).h(px(14 * z));
    const bool marked = id == bound_id && names_profile;
    if (marked) check.id("check").child(svg_asset("icons/check.svg").size(px(14 * z)));
    Div r = entry(ElementId("profile-row", id)).cursor_pointer()
                .hover([c = theme.colors.secondary_hover](StyleBuilder& b) { b.bg(c); })
                .child(std::move(check))
                .child(text(truncate_middle(p.name, kMenuChars)));
    if (marked && drift.any())
      r.child(divergence_dot(theme, z))
          .child(div().id("modified").text_size(px(11 * z)).text_color(theme.colors.muted_foreground).child("modified"));
    r.on_click([self, id](const ClickEvent&, Window&) {
      auto root = self.upgrade();
      if (!root) return;
      // Closes first, so the menu is gone even when the pick is then refused for unsaved edits.
      root->get().profile_popover_changed(false);
      root->get().apply_profile_pick(id);
    });
    return into_any(std::move(r));
  };
  // Numbers the separators as they are added, so their ids stay distinct and without gaps: 0, 1
  // and 2 with user profiles, 0 and 1 without, when the line between built-in and user profiles is
  // left out.
  size_t separators = 0;
  for (const auto& p : app::settings::system_profiles()) menu.child(row(p));
  if (!now.profiles.empty()) menu.child(line(separators++));
  for (const auto& p : now.profiles) menu.child(row(p));
  menu.child(line(separators++));

  // Without drift there is nothing to save or reset. Both entries are then dimmed and get no click
  // handler, so a press on them leaves the popover open.
  const bool can = drift.any();
  const auto action = [&](ElementId id, std::string label, void (UiRoot::*act)()) {
    // Indented by the check column, so the labels line up with the names.
    Div e = entry(std::move(id)).child(div().flex_none().w(px(14 * z))).child(text(std::move(label)));
    if (!can) return into_any(e.opacity(0.5f));
    return into_any(e.cursor_pointer()
                        .hover([c = theme.colors.secondary_hover](StyleBuilder& b) { b.bg(c); })
                        .on_click([self, act](const ClickEvent&, Window&) {
                          auto root = self.upgrade();
                          if (!root) return;
                          root->get().profile_popover_changed(false);
                          (root->get().*act)();
                        }));
  };
  // Mirrors the choice in apply_profile_save_request, so the label tells beforehand whether Save
  // overwrites the profile or asks for a new name. Change both conditions together.
  const bool user_bound = names_profile && !bound.is_system();
  menu.child(action("profile-save", user_bound ? "Save to profile" : "Save as new profile\u2026",
                    &UiRoot::apply_profile_save_request));
  menu.child(action("profile-reset", "Reset to profile", &UiRoot::apply_profile_reset_request));
  menu.child(line(separators++));
  menu.child(entry("profile-edit-link").cursor_pointer()
                 .hover([c = theme.colors.secondary_hover](StyleBuilder& b) { b.bg(c); })
                 .child(div().flex_none().w(px(14 * z)))
                 .child(text("Edit profiles \u203a"))
                 .on_click([self](const ClickEvent&, Window&) {
                   // Unlike the rows and actions, this does not close the popover; the same
                   // popover shows the editor panel once the editor is open.
                   if (auto root = self.upgrade()) root->get().profile_editor_toggle();
                 }));
  return into_any(std::move(menu));
}

// Keeps two separate choices, one for follower tabs and one for the rest, so a pick in a follower
// leaves the default profile as it was.
void UiRoot::remember_profile(uint32_t id, bool follower) {
  settings.update([&](Settings& s) {
    if (follower)
      s.follower_profile_id = id;
    else
      s.default_profile_id = id;
  });
}

void UiRoot::apply_profile_pick(uint32_t id) {
  // The id comes from a menu built earlier, and the profile may have been deleted since, for
  // instance in another window. Such a pick is dropped.
  if (!settings.snapshot().profile(id)) return;
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.model) return;
  // Must come before remember_profile, or a refused pick would still change the remembered
  // profile. It refuses on any unsaved edits, whereas reseed_comparison itself accepts a dirty tab
  // when the filter stays equal.
  if (refused_for_edits(*this, tab)) return;
  remember_profile(id, follower_tabs.contains(tab));
  // Runs for the tab's current profile too; picking it again puts the view back to the profile's
  // values.
  reseed_comparison(tab, it->second.model, id);
}

void UiRoot::apply_profile_save_request() {
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.model) return;
  const Settings now = settings.snapshot();
  const uint32_t bound_id = it->second.model->profile_id();
  // May be the default profile standing in for a missing one, which is why the id is looked up in
  // `now` as well before anything is overwritten.
  const app::settings::Profile profile = profile_of(bound_id);
  // A tab whose profile is gone saves under a new name, never into the
  // default profile, which other comparisons start from.
  if (profile.is_system() || !now.profile(bound_id)) return open_profile_save_as(tab, profile.name);
  // Gathered before the update, because this can write settings itself: an ad hoc filter is first
  // stored as a preset named after the profile, such as "Work filter", and the members then refer
  // to it.
  const std::optional<app::settings::ProfileMembers> members = live_profile_members(tab, profile.name);
  if (!members) return;
  settings.update([&](Settings& s) { return s.save_profile(profile.id, profile.name, *members); });
  refresh();
}

void UiRoot::apply_profile_reset_request() {
  const app::TabId tab = state.tabs().active_tab().id;
  auto it = compare_tabs.find(tab);
  if (it == compare_tabs.end() || !it->second.model) return;
  if (refused_for_edits(*this, tab)) return;
  // The copied pointer keeps the model alive through the reseed, whatever happens to the tab's map
  // entry.
  const std::shared_ptr<SessionModel> model = it->second.model;
  reseed_comparison(tab, model, model->profile_id());
}

// The prompt has to be opened first, as the lines after it use the input it provides. The
// suggestion appends a word to the base name: "Working copies" becomes "Working copies copy".
void UiRoot::open_profile_save_as(app::TabId tab, std::string_view base_name) {
  open_profile_name_prompt();
  profile_name_input->set_placeholder("Profile name");
  profile_name_input->set_text(fmt::format("{} copy", base_name));
  // Enter also reaches the keys' modal chain; the second submit finds no
  // prompt and stores nothing.
  profile_name_input
      ->on_submit([self = weak_self](Window&) {
        if (auto r = self.upgrade()) r->get().submit_profile_save_as();
      })
      .detach();
  // Remembers which tab asked, so the answer applies to that tab even if another one is active by
  // then.
  profile_save_as_tab = tab;
  refresh();
}

void UiRoot::store_profile_save_as(std::string name) {
  // Takes the tab and clears it in one step, before any early return. A second call for the same
  // prompt therefore finds no tab and stores nothing, and a blank name ends the request too.
  const std::optional<app::TabId> tab = std::exchange(profile_save_as_tab, std::nullopt);
  const std::string trimmed(base::trim_ascii_space(name));
  if (!tab || trimmed.empty()) return refresh();
  const std::optional<app::settings::ProfileMembers> members = live_profile_members(*tab, trimmed);
  if (!members) return;
  // No id asks for a new profile, even if the name is already used by another one.
  const auto id = settings.update([&](Settings& s) { return s.save_profile(std::nullopt, trimmed, *members); });
  // The tab is looked up again because it may have closed while the prompt was open. The profile
  // is still stored and remembered then; there is just no model to point at it.
  if (id) {
    // The view already shows these values: no reseed.
    if (auto it = compare_tabs.find(*tab); it != compare_tabs.end() && it->second.model)
      it->second.model->set_profile_id(*id);
    remember_profile(*id, follower_tabs.contains(*tab));
  }
  refresh();
}

}  // namespace quibra::ui
