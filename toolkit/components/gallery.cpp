/*
 * Draws one page that shows the toolkit's controls in use and reports what the user does with them
 * as short log lines. All lasting state sits in one shared Impl, while the page itself is built
 * anew by every call of render. A handler changes a field of Impl, usually logs a line and asks
 * for a refresh, and the next render reads the field back into the control. The dialog, popover
 * and menu follow the same path: a flag or an optional in Impl decides whether render adds them to
 * the root element.
 */
#include "toolkit/components/gallery.h"

#include <fmt/format.h>

#include "toolkit/components/command_list.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/dialog.h"
#include "toolkit/components/look.h"
#include "toolkit/components/notifications_view.h"
#include "toolkit/components/popup_menu.h"
#include "toolkit/components/settings_view.h"
#include "toolkit/components/text_input.h"
#include "toolkit/components/value_controls.h"
#include "toolkit/native/native_services.h"
#include "toolkit/window.h"

namespace quibra::toolkit {

// Everything that has to outlive a frame. It is held by shared pointer because element handlers
// capture it too, so a handler that runs after the Gallery object is gone still finds its state.
struct Gallery::Impl {
  std::function<void(const std::string&)> log;
  // Borrowed and possibly null; the file picker button tests it before use. A caller that passes
  // one has to keep it alive as long as the page can be clicked.
  NativeServices* services = nullptr;
  bool wifi = true, sounds = false, agree = true, notify_on = false;
  // Indexes into the label lists written out in render: 1 is "Start fresh" in the radio group and
  // 0 is "Menu bar" in the segments. Reordering those labels changes what the defaults mean.
  size_t radio = 1, segment = 0;
  std::string font = "Inter";
  TextInput name{TextInputOptions{.placeholder = "Your name"}};
  TextInput notes{TextInputOptions{.multiline = true, .placeholder = "Notes, two to eight lines"}};
  NumberField count{1, 16, 1, 4};
  Slider zoom{50, 200, 10, 100};
  Dropdown fonts;
  CommandList commands{"Search commands"};
  SettingsView settings;
  Notifications notifications;
  // Holds a value exactly while a menu is open. Opening puts a new menu here, dismissal empties
  // it, and render draws whatever is present.
  std::optional<PopupMenu> menu;
  bool dialog_open = false;
  // Serves as both the open flag and the anchor of the popover. The bounds are those of the button
  // at the moment of the click, so the popover does not follow the button if the layout shifts
  // while it is open.
  std::optional<Bounds> popover_at;
  Subscription theme_sub;
  bool theme_observed = false;
  FocusHandle dialog_focus;
  FocusHandle radio_focus;
  // The subscriptions made in the constructor, kept here so that they last as long as the controls
  // they listen to.
  std::vector<Subscription> subs;
  int toasts = 0;

  // The single way out for log lines. The callback may be empty, in which case the page works as
  // usual and the lines are dropped.
  void say(const std::string& s) {
    if (log) log(s);
  }
};

Gallery::Gallery(std::function<void(const std::string&)> log, NativeServices* services)
    : impl_(std::make_shared<Impl>()) {
  impl_->log = std::move(log);
  impl_->services = services;
  // The controls listened to below are members of Impl. A shared pointer inside their callbacks
  // would let Impl keep itself alive, so the callbacks hold a weak one and do nothing once the
  // state is gone.
  std::weak_ptr<Impl> weak = impl_;
  impl_->subs.push_back(impl_->name.on_change([weak](const std::string& t, Window&) {
    if (auto s = weak.lock()) s->say("change " + t);
  }));
  impl_->subs.push_back(impl_->notes.on_change([weak](const std::string&, Window&) {
    // Logs the line count taken from the model rather than the text, which keeps a multi-line note
    // from spreading over several log lines.
    if (auto s = weak.lock()) s->say("notes " + std::to_string(s->notes.model().line_count()) + " lines");
  }));
  impl_->subs.push_back(impl_->count.on_change([weak](double v, Window&) {
    if (auto s = weak.lock()) s->say(fmt::format("count {}", v));
  }));
  impl_->subs.push_back(impl_->zoom.on_change([weak](double v, Window&) {
    if (auto s = weak.lock()) s->say(fmt::format("zoom {}", v));
  }));
}

Gallery::~Gallery() = default;

namespace {

Div section(Window& w, const char* title) {
  const Theme& t = theme_of(w);
  return std::move(div().flex_col().gap(px(8)).child(
      text(title).font_weight(600).text_size(px(12)).text_color(t.colors.muted_foreground)));
}

Div row() { return std::move(div().flex().items_center().gap(px(8)).flex_wrap()); }

// Makes a fresh item list for each opening of the menu. The items end up in the menu stored in
// Impl, so their actions hold Impl weakly, for the same reason as the callbacks in the
// constructor.
std::vector<MenuItem> menu_items(const std::shared_ptr<Gallery::Impl>& impl) {
  std::weak_ptr<Gallery::Impl> weak = impl;
  // Turns an id into an action that logs it. The id is captured by value because the action runs
  // long after this function has returned: act("open-with/editor") later logs "action
  // open-with/editor".
  auto act = [weak](std::string id) {
    return [weak, id] {
      if (auto s = weak.lock()) s->say("action " + id);
    };
  };
  return {MenuItem::label_row("heading", "Edit"),
          MenuItem::row("copy", "Copy", act("copy")).with_key("ctrl-c"),
          MenuItem::row("paste", "Paste", act("paste")).with_key("ctrl-v").with_disabled(),
          MenuItem::separator(),
          MenuItem::sub("open-with", "Open With",
                        {MenuItem::row("editor", "Text Editor", act("open-with/editor")),
                         MenuItem::row("viewer", "Image Viewer", act("open-with/viewer")).with_checked()}),
          MenuItem::row("wrap", "Wrap Lines", act("wrap")).with_checked(),
          custom_menu_row(
              "custom",
              [](Window& w, bool) {
                return into_any(std::move(div().flex().items_center().gap(px(8)).child(text("Progress")).child(
                    progress_circle(w, 0.6f, 14))));
              },
              act("custom"))};
}

}  // namespace

// Builds the whole page for one frame: first the left column with buttons, toggles and overlay
// openers, then the right one with inputs and the command list, then the settings view, and last
// the overlays that are open. Handlers capture the local impl by value and not this, so they do
// not depend on the Gallery object.
AnyElement Gallery::render(Window& w) {
  auto impl = impl_;
  // Observing the theme needs a window, which the constructor does not have, so it waits for the
  // first render. The flag keeps later frames from subscribing again.
  if (!impl->theme_observed) {
    impl->theme_observed = true;
    impl->theme_sub = refresh_on_theme_change(w);
  }
  const Theme& t = theme_of(w);
  // Makes click handlers that only log. Each one owns its copy of the name, as the click comes
  // after render has returned; log_click("ghost") yields a handler that logs "click ghost".
  auto log_click = [impl](std::string what) {
    return [impl, what](Window&) { impl->say("click " + what); };
  };

  Div left = div().flex_col().gap(px(18)).w(px(430)).flex_none();
  left.child(std::move(section(w, "Buttons")
                           .child(std::move(row()
                                                .child(button(w, "primary", "Save", log_click("primary"),
                                                              {.variant = ButtonVariant::Primary}))
                                                .child(button(w, "secondary", "Cancel", log_click("secondary")))
                                                .child(button(w, "ghost", "Later", log_click("ghost"),
                                                              {.variant = ButtonVariant::Ghost}))
                                                .child(button(w, "danger", "Delete", log_click("danger"),
                                                              {.variant = ButtonVariant::Danger}))
                                                .child(button(w, "disabled", "Disabled", nullptr, {.disabled = true}))))
                           .child(std::move(
                               row()
                                   .child(icon_button(w, "icon-plus", icons::plus(), log_click("icon-plus"),
                                                      {.tooltip = "Add"}))
                                   .child(icon_button(w, "icon-search", icons::search(), log_click("icon-search"),
                                                      {.selected = true}))
                                   .child(icon_button(w, "icon-close", icons::close(), log_click("icon-close"),
                                                      {.disabled = true}))
                                   .child(button(w, "small", "Small", log_click("small"),
                                                 {.size = ButtonSize::Small, .round = true}))
                                   .child(button(
                                       w, "pick-file", "Choose File…",
                                       [impl](Window&) {
                                         // Without services there is nobody to ask for a file, so
                                         // the click is logged and the handler ends here.
                                         if (!impl->services) return impl->say("picked nothing: no services");
                                         // The answer may arrive when the page no longer exists. A
                                         // weak pointer lets the picker finish without keeping the
                                         // state alive, and the callback then returns without
                                         // logging.
                                         std::weak_ptr<Impl> weak = impl;
                                         impl->services->pick_paths(
                                             {.kind = PickOptions::Kind::OpenFiles, .title = "Choose a File"},
                                             [weak](std::optional<std::vector<std::filesystem::path>> paths) {
                                               auto s = weak.lock();
                                               if (!s) return;
                                               std::string line = "picked";
                                               // No value and a list are told apart: no value logs
                                               // "picked none", while a list adds each path after a
                                               // space, such as "picked /tmp/a /tmp/b". An empty
                                               // list would leave just "picked".
                                               if (!paths) line += " none";
                                               else
                                                 for (auto& p : *paths) line += " " + p.string();
                                               s->say(line);
                                             });
                                       },
                                       {.size = ButtonSize::Small}))
                                   .child(link(w, "link", "Open the log", log_click("link")))))));

  // These controls show the value they are given and do not change it themselves. Each handler
  // therefore has to store the new value in Impl and refresh; without the store the control would
  // fall back to the old value in the next frame.
  left.child(std::move(
      section(w, "Toggles")
          .child(std::move(row()
                               .child(switch_control(w, "wifi", impl->wifi,
                                                     [impl](bool on, Window& w) {
                                                       impl->wifi = on;
                                                       impl->say(on ? "wifi on" : "wifi off");
                                                       w.refresh();
                                                     }))
                               .child(text("Wi-Fi"))
                               .child(switch_control(w, "sounds", impl->sounds,
                                                     [impl](bool on, Window& w) {
                                                       impl->sounds = on;
                                                       w.refresh();
                                                     }))
                               .child(text("Sounds"))
                               .child(switch_control(w, "locked", true, nullptr, true))))
          .child(std::move(row()
                               .child(checkbox(w, "agree", impl->agree, "Remember me",
                                               [impl](bool on, Window& w) {
                                                 impl->agree = on;
                                                 w.refresh();
                                               }))
                               .child(checkbox(w, "notify", impl->notify_on, "Notify",
                                               [impl](bool on, Window& w) {
                                                 impl->notify_on = on;
                                                 w.refresh();
                                               }))))
          .child(std::move(row().gap(px(24))
                               .child(radio_group(
                                   w, "radio", {"Restore tabs", "Start fresh", "Ask"}, impl->radio,
                                   [impl](size_t i, Window& w) {
                                     impl->radio = i;
                                     impl->say("radio " + std::to_string(i));
                                     w.refresh();
                                   },
                                   impl->radio_focus))
                               .child(segmented(w, "segments", {"Menu bar", "Compact", "Hidden"}, impl->segment,
                                                [impl](size_t i, Window& w) {
                                                  impl->segment = i;
                                                  impl->say("segment " + std::to_string(i));
                                                  w.refresh();
                                                }))))));

  // The parse results are dereferenced without a test, so the strings here must be keystrokes that
  // parse accepts. The four circles cover both ends of the range and two values between: 0.35
  // fills 126 of 360 degrees and 0.8 fills 288.
  left.child(std::move(section(w, "Keys and progress")
                           .child(std::move(row()
                                                .child(key_caps(w, *Keystroke::parse("ctrl-shift-p")))
                                                .child(key_caps(w, *Keystroke::parse("enter")))
                                                .child(key_caps(w, *Keystroke::parse("up")))
                                                .child(progress_circle(w, 0, 18))
                                                .child(progress_circle(w, 0.35f, 18))
                                                .child(progress_circle(w, 0.8f, 18))
                                                .child(progress_circle(w, 1, 18))))));

  // Shared by the "Open Menu" button and the context area, which differ only in the point they
  // pass. The steps depend on their order: the menu must exist before it is configured, and
  // everything that asks where the focus is must come before the menu takes it.
  auto open_menu = [impl](Window& w, Point at) {
    // A menu that is still open is replaced, since emplace destroys the old value before it builds
    // the new one.
    impl->menu.emplace(ElementId("menu"), menu_items(impl), at);
    // Records the element that has the focus now, before focus(w) further down moves it to the
    // menu. Asked later, the window would name the menu itself.
    impl->menu->set_action_context(w.focused());
    // Typing goes on in the field that had the keyboard.
    for (TextInput* input : {&impl->name, &impl->notes})
      if (input->focus_handle().is_focused(w)) impl->menu->restore_focus_to(input->focus_handle());
    // The dismissal callback is stored in the menu, and the menu in Impl, so it too holds Impl
    // weakly to avoid a cycle.
    std::weak_ptr<Impl> weak = impl;
    impl->menu->on_dismissed([weak, wake = w.waker()](MenuDismissReason r) {
      auto s = weak.lock();
      if (!s) return;
      s->say(r == MenuDismissReason::Picked ? "dismissed picked" : "dismissed cancelled");
      s->menu.reset();
      wake();
    });
    // Comes last because it takes the keyboard away from the field that had it; the loop above
    // could no longer tell which input was focused.
    impl->menu->focus(w);
    w.refresh();
  };
  left.child(std::move(
      section(w, "Overlays")
          .child(std::move(
              row()
                  .child(button(w, "open-menu", "Open Menu",
                                [open_menu](Window& w) {
                                  // A fallback for when the window has no bounds for the button.
                                  // Otherwise the menu opens 4 pixels below its bottom left
                                  // corner: a button with left 30 and bottom 100 gives the point
                                  // (30, 104).
                                  Point at{20, 20};
                                  if (auto b = w.element_bounds("open-menu")) at = {b->left(), b->bottom() + 4};
                                  open_menu(w, at);
                                }))
                  .child(button(w, "open-dialog", "Open Dialog",
                                [impl](Window& w) {
                                  // The card does not exist yet at this point; the next render
                                  // builds it because of the flag. It tracks the same dialog_focus
                                  // handle that receives the focus here, which is how Escape
                                  // reaches the dialog without a click into it first.
                                  impl->dialog_open = true;
                                  impl->dialog_focus.focus(w);
                                  w.refresh();
                                }))
                  .child(button(w, "popover-button", "Popover",
                                [impl](Window& w) {
                                  // If the window knows no bounds for the button, the optional
                                  // stays empty and no popover opens.
                                  impl->popover_at = w.element_bounds("popover-button");
                                  w.refresh();
                                }))
                  .child(button(w, "notify-button", "Notify",
                                [impl](Window& w) {
                                  // The count lives in Impl so that it grows from press to press,
                                  // while the notification id stays "saved" each time. The third
                                  // press shows "The file was saved (3 times)."
                                  ++impl->toasts;
                                  Notification n;
                                  n.id = NotificationId{"saved"};
                                  n.type = NotificationType::Success;
                                  n.title = "Saved";
                                  n.message = fmt::format("The file was saved ({} times).", impl->toasts);
                                  n.autohide = false;
                                  n.buttons.push_back({"undo", "Undo", false, [impl] { impl->say("undo"); }});
                                  impl->notifications.push(w, std::move(n));
                                }))))
          // A context menu opens where the right button was pressed.
          .child(std::move(div()
                               .id("context-area")
                               .flex()
                               .items_center()
                               .justify_center()
                               .h(px(44))
                               .rounded(t.radius)
                               .border(1)
                               .border_color(t.colors.border)
                               .bg(t.colors.muted_background)
                               .text_color(t.colors.muted_foreground)
                               .on_mouse_down(MouseButton::Right,
                                              [open_menu](const MouseDownEvent& e, Window& w) {
                                                open_menu(w, e.position);
                                              })
                               .child(text("Right-click for a context menu"))))));

  // Takes the width the fixed left column leaves over. The minimum width of 0 lets it shrink below
  // the natural width of its content; otherwise a wide child could push it out of the window.
  Div right = div().flex_col().gap(px(18)).flex_1().min_w(px(0));
  // Unlike the toggles, the text, number and slider controls are objects in Impl that keep their
  // own value, so they need no value passed in. The font dropdown is mixed: the object is kept,
  // but the chosen font is passed in and stored by the handler.
  right.child(std::move(
      section(w, "Inputs")
          .child(impl->name.render(w, "name"))
          .child(impl->notes.render(w, "notes"))
          .child(std::move(row()
                               .child(impl->count.render(w, "count"))
                               .child(impl->zoom.render(w, "zoom", 160))
                               .child(impl->fonts.render(w, "fonts",
                                                         {{"", "Default (Inter)"},
                                                          {"Inter", "Inter"},
                                                          {"JetBrains Mono", "JetBrains Mono"},
                                                          {"DejaVu Sans", "DejaVu Sans"},
                                                          {"DejaVu Serif", "DejaVu Serif"}},
                                                         impl->font, [impl](const std::string& v, Window& w) {
                                                           impl->font = v;
                                                           impl->say("font " + v);
                                                           w.refresh();
                                                         }))))));

  // A command list over a few fixed rows, filtered by the query.
  std::vector<std::string> names = {"Open Folder", "Open File", "Compare Selected", "Toggle Theme", "Zoom In"};
  // The rows are sorted into two groups by their index in names: 0 and 1 go to the recent group, 2
  // to 4 to the other.
  CommandListGroup recent{"Recently Used", {}}, other{"Other Commands", {}};
  std::string q = impl->commands.text();
  // Folds case byte by byte for the comparison below. The cast matters because tolower is
  // undefined for negative values, which a plain char can hold for bytes outside ASCII.
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The index always refers to the unfiltered names, so the special cases for rows 0, 3 and 4 stay
  // with their commands whatever the query is. Inserting or reordering names means adjusting these
  // numbers.
  for (size_t i = 0; i < names.size(); ++i) {
    // Matches the query anywhere in the name, ignoring case, and an empty query matches every row.
    // For example, "open" keeps "Open Folder" and "Open File", and "zo" keeps only "Zoom In".
    if (!lower(names[i]).contains(lower(q))) continue;
    CommandListItem item{names[i], i == 3, i == 0, {}};
    // This row draws itself in order to show a shortcut at its right edge. The filter still works
    // on names[4], so the label drawn here has to be kept the same as that entry.
    if (i == 4)
      item.render = [](Window& w, bool) {
        return into_any(std::move(div()
                                      .flex()
                                      .flex_1()
                                      .items_center()
                                      .justify_between()
                                      .child(text("Zoom In"))
                                      .child(key_caps(w, *Keystroke::parse("ctrl-+")))));
      };
    (i < 2 ? recent : other).items.push_back(std::move(item));
  }
  // Groups without a match are left out, so that no heading stands over nothing. A group's place
  // in the list thus depends on the query: "zo" makes "Other Commands" the first and only group.
  // If nothing matches, the list is empty and the text for no matches is supplied below.
  std::vector<CommandListGroup> groups;
  if (!recent.items.empty()) groups.push_back(std::move(recent));
  if (!other.items.empty()) groups.push_back(std::move(other));
  Div footer = div().flex().items_center().gap(px(6)).child(key_caps(w, *Keystroke::parse("up"))).child(
      key_caps(w, *Keystroke::parse("down")));
  footer.child(text("Navigate")).child(key_caps(w, *Keystroke::parse("enter"))).child(text("Run"));
  right.child(std::move(
      section(w, "Command list")
          .child(std::move(div()
                               .flex_col()
                               .p(px(8))
                               .rounded(t.radius + 2)
                               .border(1)
                               .border_color(t.colors.border)
                               .child(impl->commands.render(
                                   w, "commands", std::move(groups),
                                   {.empty_text = "No matching commands",
                                    .footer = into_any(std::move(footer)),
                                    .max_list_height = 140,
                                    .on_confirm = [impl, names](CommandListPosition p, Window&) {
                                      // Logs the position and not the command. As the rows are
                                      // filtered, the same numbers can stand for different
                                      // commands under different queries.
                                      impl->say(fmt::format("confirm {} {}", p.group, p.row));
                                    }}))))));

  // A small settings view.
  std::vector<SettingsPage> pages = {
      {"General",
       {{"File operations",
         {},
         {{"Delete", "Which the delete dialog opens on.", {"trash", "remove"},
           [impl](Window& w) {
             return into_any(segmented(w, "delete", {"Trash", "Permanently"}, 0, nullptr));
           }}}}}},
      {"Appearance",
       {{"Window",
         {},
         {{"Vertical tabs", "Tabs in a sidebar beside the page.", {},
           [impl](Window& w) {
             // Uses the same flag as the "Sounds" switch in the left column, so turning either one
             // changes both in the next frame.
             return into_any(switch_control(w, "vertical", impl->sounds, [impl](bool on, Window& w) {
               impl->sounds = on;
               w.refresh();
             }));
           }}}}}},
  };
  // The fixed height keeps the settings view from taking space from the columns above, and
  // whatever exceeds it is clipped.
  Div settings = div().h(px(190)).flex_none().border(1).border_color(t.colors.border).overflow_hidden();
  // Sets a lower bound for the sidebar and leaves wider values alone: 120 becomes 160, and 220
  // stays 220. It runs before render so that the bound already holds in this frame.
  impl->settings.set_sidebar_width(std::max(impl->settings.sidebar_width(), 160.f));
  settings.child(impl->settings.render(w, "settings", pages));

  Div root = div()
                 .id("components")
                 .relative()
                 .flex_col()
                 .size_full()
                 .p(px(20))
                 .gap(px(16))
                 .bg(t.colors.background)
                 .text_color(t.colors.foreground)
                 .font_family(t.font_family)
                 .text_size(rems(0.875f))
                 .child(std::move(div()
                                      .flex()
                                      .items_center()
                                      .justify_between()
                                      .child(text("Components").text_size(rems(1.25f)).font_weight(600))
                                      .child(std::move(
                                          div()
                                              .flex()
                                              .items_center()
                                              .gap(px(12))
                                              .child(muted_text(w, t.name))
                                              .child(segmented(w, "mode", {"Light", "Dark"},
                                                               t.mode == ThemeMode::Dark ? 1 : 0,
                                                               [](size_t i, Window& w) {
                                                                 // The choice is not stored in Impl. The selected
                                                                 // segment comes from the mode of the current theme,
                                                                 // so it also stays right when the theme is changed
                                                                 // elsewhere. The handler asks for no refresh itself
                                                                 // and relies on the theme subscription made in the
                                                                 // first render.
                                                                 theme::apply_config(w.app(), i ? default_dark_theme()
                                                                                                : default_light_theme());
                                                                 // The syntax colours are set separately from the
                                                                 // theme, so both calls must pick the same mode;
                                                                 // otherwise code would keep light colours on a dark
                                                                 // page or the reverse.
                                                                 theme::set_syntax(w.app(),
                                                                                   i ? SyntaxTheme::default_dark()
                                                                                     : SyntaxTheme::default_light());
                                                               }))))))
                 .child(std::move(div().flex().gap(px(28)).child(std::move(left)).child(std::move(right))))
                 .child(std::move(settings));

  if (impl->dialog_open)
    root.child(alert_dialog(w,
                            {.id = "dialog",
                             .title = "Discard changes?",
                             .on_close =
                                 [impl](Window&) {
                                   // Runs for Escape and for a press on the backdrop. It needs no
                                   // refresh of its own because modal asks for one right after
                                   // this callback.
                                   impl->dialog_open = false;
                                   impl->say("dialog closed");
                                 },
                             .focus = impl->dialog_focus},
                            "The edits in two files have not been saved.",
                            {{"dialog-cancel", "Cancel", ButtonVariant::Secondary,
                              [impl](Window& w) {
                                // A button press does not go through on_close, so this handler
                                // clears the flag and refreshes on its own. Without the flag
                                // change the dialog would be built again in the next frame.
                                impl->dialog_open = false;
                                impl->say("dialog cancel");
                                w.refresh();
                              }},
                             {"dialog-discard", "Discard", ButtonVariant::Danger, [impl](Window& w) {
                                impl->dialog_open = false;
                                impl->say("dialog discard");
                                w.refresh();
                              }}}));
  // The popover shows the same slider object as the "Inputs" section, so both always have one
  // value. It is rendered under a second id because both are in the element tree at once while the
  // popover is open.
  if (impl->popover_at)
    root.child(popover(w,
                       {.id = "popover",
                        .anchor = *impl->popover_at,
                        .on_close =
                            [impl](Window&) {
                              // Emptying the optional is what closes the popover, and popover asks
                              // for the redraw afterwards.
                              impl->popover_at.reset();
                              impl->say("popover closed");
                            }},
                       into_any(std::move(div()
                                              .flex_col()
                                              .gap(px(8))
                                              .w(px(220))
                                              .child(text("Zoom").font_weight(600))
                                              .child(impl->zoom.render(w, "popover-zoom", 196))))));
  if (impl->menu) root.child(impl->menu->render(w));
  // Added in every frame, with no open flag in Impl to test, and as the last child, after any
  // dialog, popover or menu.
  root.child(impl->notifications.render(w));
  return into_any(std::move(root));
}

}  // namespace quibra::toolkit
