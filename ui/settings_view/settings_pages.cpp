// The settings pages: their groups and rows, each row bound to one setting
// with its rounding and fallback rules.
#include <fmt/format.h>

#include <cmath>

#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/window.h"
#include "ui/frame/ui_root.h"
#include "ui/settings_view/settings_tab.h"

namespace quibra::ui::settings_tab {

using namespace toolkit;
using namespace app::settings;

namespace {

// Builds the settings pages as data: groups of rows, where a row holds its texts and a callback
// that draws its control later. Controls from wiring.switch_, wiring.choice and wiring.number pair
// a getter, which turns a Settings field into the shown value, with a setter that turns the new
// value back. Choices travel as strings and numbers as double, so functions such as highlight_from
// and limited_u32 stand between control and field. Callbacks can run after the builder has
// returned, so they capture copies and not references to its locals. Two lists at the end sort the
// setting keys by where they are edited.
SettingsRow row(std::string title, std::optional<std::string> description, std::vector<std::string> keywords,
                Wiring::Control control) {
  return SettingsRow{std::move(title), std::move(description), std::move(keywords), std::move(control), false};
}

// Whole numbers for the unsigned fields: halves away from zero, limited.
double rounded(double v) { return std::round(v); }
// Limits the value while it is still a double, because converting one outside the target's range
// is undefined. The conversion cuts the fraction, so callers pass the value through rounded first:
// 2500.5 becomes 2501 and not 2500.
std::uint32_t limited_u32(double v, double lo, double hi) { return std::uint32_t(std::clamp(v, lo, hi)); }

// Cuts the fraction; below `lo` (or not a number) gives `lo`.
std::uint32_t cut_at_least(double v, double lo) {
  // Written as a negated >= because a comparison with not-a-number is false; a plain v < lo would
  // let it through to the conversion.
  if (!(v >= lo)) return std::uint32_t(lo);
  // The cap is the largest 32-bit unsigned value, which keeps the conversion defined: 7.9 gives 7,
  // and 1e12 gives 4294967295.
  return std::uint32_t(std::min(std::trunc(v), 4294967295.0));
}

// Makes an owned string from a name, for the choice getters that hand their value back as
// std::string.
std::string str(std::string_view s) { return std::string(s); }

// The first text of a pair is the value passed to getter and setter, the second is the label. The
// values must stay in step with highlight_from, which would read an unknown one as Color.
const Choices kHighlight{{"color", "Color"}, {"monochrome", "Monochrome"}, {"off", "Off"}};
// Shared by the font rows, so that a search for any of these words finds them together.
const std::vector<std::string> kFontKeywords{"font", "face", "family", "typeface"};

// A text row: the tab's input across the control area, the refusal under it.
SettingsRow text_row(const Wiring& wiring, std::string title, std::string description,
                     std::vector<std::string> keywords, std::optional<TextInput> input, bool refused,
                     std::string id) {
  // The callback draws after this function has returned, so it holds its own copy of the wiring
  // and not the caller's reference.
  Wiring self = wiring;
  return row(std::move(title), std::move(description), std::move(keywords),
             [self, input, refused, id](Window& w) -> AnyElement {
               Div area = div().flex_col().gap(px(4)).w(px(320));
               // Without an input the area is drawn empty, and the row keeps its title and
               // description.
               if (input) {
                 // The callback isn't mutable, so its captured input is const; rendering works on
                 // a local copy.
                 TextInput in = *input;
                 area.child(self.guarded(in.render(w, ElementId(id)), w));
               }
               // The refusal is fixed when the row is built. It appears or goes when the page is
               // built again with a new flag.
               if (refused)
                 area.child(text("Control characters cannot be stored here.")
                                .id("text-refused")
                                .text_color(theme_of(w).colors.danger_background)
                                .text_size(rems(0.8125f)));
               return into_any(std::move(area));
             });
}

}  // namespace

// Reads a stored choice value. "color" has no test of its own: it and any unknown text end in
// Color, so a value added to kHighlight needs a line here as well.
HighlightMode highlight_from(const std::string& v) {
  if (v == "off") return HighlightMode::Off;
  if (v == "monochrome") return HighlightMode::Monochrome;
  return HighlightMode::Color;
}
// "lines" and any unknown text give Lines; only the two exact names tested lead elsewhere.
DimScope dim_from(const std::string& v) {
  if (v == "lines_and_bytes") return DimScope::LinesAndBytes;
  if (v == "off") return DimScope::Off;
  return DimScope::Lines;
}
// Exactly "chars" gives Chars; "words" and anything else give Words.
InlineDiffSetting inline_from(const std::string& v) {
  return v == "chars" ? InlineDiffSetting::Chars : InlineDiffSetting::Words;
}
// "off" and unknown texts share the last line, so an unreadable value shows no image diff.
ImageDiffSetting image_from(const std::string& v) {
  if (v == "onion_skin") return ImageDiffSetting::OnionSkin;
  if (v == "heat_map") return ImageDiffSetting::HeatMap;
  return ImageDiffSetting::Off;
}
// Follows the theme unless the value is exactly "light" or "dark".
TerminalColors colors_from(const std::string& v) {
  if (v == "light") return TerminalColors::Light;
  if (v == "dark") return TerminalColors::Dark;
  return TerminalColors::Theme;
}
// Falls back to Sound, not to Off: silence has to be chosen by its exact value.
TerminalBell bell_from(const std::string& v) {
  if (v == "off") return TerminalBell::Off;
  if (v == "both") return TerminalBell::Both;
  if (v == "flash") return TerminalBell::Flash;
  return TerminalBell::Sound;
}

// The description depends on the setting as well as the control. It is chosen while the row is
// built, so it changes with the next build of the page and not with the click itself.
SettingsRow on_launch_item(const Wiring& wiring) {
  const bool fresh = wiring.now->workbench.on_launch == OnLaunch::Fresh;
  return row("On launch",
             fresh ? "An empty Explorer alone; Comparison \u203a Restore Previous Tabs brings them back."
                   : "The tabs the last run left come back, each starting when first shown.",
             {"restore", "startup", "fresh"},
             wiring.choice(
                 "on_launch", {{"restore", "Restore tabs"}, {"fresh", "Start fresh"}},
                 [](const Settings& s) { return str(name_of(s.workbench.on_launch)); },
                 [](Settings& s, const std::string& v) {
                   // Only the exact value "fresh" starts fresh; anything else restores the tabs.
                   s.workbench.on_launch = v == "fresh" ? OnLaunch::Fresh : OnLaunch::Restore;
                 }));
}

// The groups are written as literals here, as neither needs more than one row.
toolkit::SettingsPage general_page(const Wiring& wiring) {
  toolkit::SettingsPage page{"General", {}};
  page.groups.push_back({"Launch", std::nullopt, {on_launch_item(wiring)}});
  page.groups.push_back(
      {"File operations",
       std::nullopt,
       {row("Delete", "Which the delete dialog opens on. The dialog always offers both where there is a Trash.",
            {"trash", "recycle", "bin", "delete", "permanently", "remove"},
            wiring.choice(
                "delete", {{"trash", "Move to the Trash"}, {"permanently", "Delete permanently"}},
                [](const Settings& s) { return str(name_of(s.file_operations.delete_default)); },
                [](Settings& s, const std::string& v) {
                  // Any value other than "permanently" chooses the Trash, so an unexpected text
                  // can't turn the default into the delete that can't be undone.
                  s.file_operations.delete_default =
                      v == "permanently" ? DeleteDefault::Permanently : DeleteDefault::Trash;
                }))}});
  return page;
}

// The row doesn't open the chooser itself: a click raises a flag on the root, and code that draws
// the root can act on it after the refresh.
SettingsRow theme_item(const Wiring& wiring) {
  Wiring self = wiring;
  return row("Theme", "The chooser previews each theme as you move through it. Every window.",
             {"dark", "light", "color", "colour", "picker", "browse"}, [self](Window& w) {
               auto open = self.on_root([](UiRoot& r, Window&) {
                 r.theme_picker_requested = true;
                 r.refresh();
               });
               // The label is the selected theme's name followed by an ellipsis, read when the
               // button is drawn and not when the row is built.
               return self.guarded(into_any(button(w, "settings-theme-browse", self.now->theme.selected + "\u2026",
                                                   std::move(open))),
                                   w);
             });
}

// The current zoom is shown on a button, and a press opens the text menu at the pointer; the row
// has no number control of its own.
SettingsRow zoom_item(const Wiring& wiring) {
  Wiring self = wiring;
  return row("Zoom", "Text and controls, in every window: 50 to 200 %.", {"scale", "size", "bigger", "smaller"},
             [self](Window& w) {
               Div area = div().id("settings-zoom-area").flex_none();
               // The press is handled on the surrounding area because the event carries the
               // pointer's position, which the button's own handler is not given.
               area.on_mouse_down(MouseButton::Left, [self](const MouseDownEvent& e, Window& w) {
                 const Point at = e.position;
                 self.on_root([at](UiRoot& r, Window&) {
                   // The anchor is set before the menu is toggled, so that a menu opened by this
                   // press has the new position and not that of an earlier one.
                   r.text_button_anchor = at;
                   r.toggle_text_menu();
                   r.refresh();
                 })(w);
               });
               // The button's handler is empty on purpose: the area around it does the work, and
               // acting here too would toggle the menu a second time for one click.
               area.child(button(w, "settings-zoom", zoom_label(self.now->font.scale), [](Window&) {}));
               return self.guarded(into_any(std::move(area)), w);
             });
}

// One font row. The getter and setter say which field it edits, so the content and item fonts
// share the same list and drawing code.
SettingsRow font_item(const Wiring& wiring, const std::vector<std::string>& families, std::string title,
                      std::string description, std::string default_label,
                      std::function<std::string(const Settings&)> get,
                      std::function<void(Settings&, const std::string&)> set) {
  // The default comes first with an empty value, so an empty font setting selects this entry and
  // choosing it stores an empty string.
  Choices choices{{"", std::move(default_label)}};
  // A family's name is both its value and its label; an installed family is stored by exactly the
  // name shown.
  for (const std::string& f : families) choices.push_back({f, f});
  Wiring self = wiring;
  // Copied before the title is moved into the row below; taken afterwards it could be empty. The
  // id comes from the title, so two font rows need different titles.
  std::string id = title;
  return row(std::move(title), std::move(description), kFontKeywords,
             [self, id, choices = std::move(choices), get, set](Window& w) {
               return preview_dropdown(w, self, id, choices, get, set);
             });
}

// Kept apart from appearance_page, which adds this group last.
SettingsGroup window_group(const Wiring& wiring) {
  SettingsGroup g{"Window", std::nullopt, {}};
  g.rows.push_back(row("Vertical tabs", "Tabs in a sidebar beside the page instead of a strip above it.", {},
                       wiring.switch_([](const Settings& s) { return s.workbench.vertical_tabs; },
                                      [](Settings& s, bool on) { s.workbench.vertical_tabs = on; })));
  g.rows.push_back(row("Smooth wheel scrolling",
                       "A mouse wheel's notch glides to where it lands; off, it jumps there. Trackpads always "
                       "scroll directly.",
                       {"smooth", "scroll", "wheel", "animation", "motion", "remote desktop"},
                       wiring.switch_([](const Settings& s) { return s.workbench.smooth_scrolling; },
                                      [](Settings& s, bool on) { s.workbench.smooth_scrolling = on; })));
  g.rows.push_back(row("Menu", "A window too narrow for the menu bar shows \u2630 whatever this says.", {},
                       wiring.choice(
                           "menu", {{"menu_bar", "Menu bar"}, {"compact", "Compact \u2630 button"}},
                           [](const Settings& s) { return str(name_of(s.workbench.menu_style)); },
                           [](Settings& s, const std::string& v) {
                             // "menu_bar" and any unknown value give the menu bar.
                             s.workbench.menu_style =
                                 v == "compact" ? WindowMenuStyle::Compact : WindowMenuStyle::MenuBar;
                           })));
  return g;
}

// Puts the theme, font and window groups together. The font families and the theme's two faces
// come in through the page inputs, so this function does no font lookup of its own.
toolkit::SettingsPage appearance_page(const Wiring& wiring, const PageInputs& in) {
  toolkit::SettingsPage page{"Appearance", {}};
  SettingsGroup theme{"Theme and zoom", std::nullopt, {theme_item(wiring), zoom_item(wiring)}};
  theme.rows.push_back(row("Adapt zoom to window size",
                           "Smaller text when a window is too small to show much, larger when it has room to spare.",
                           {"adaptive", "zoom", "window", "resize", "scale", "auto"},
                           wiring.switch_([](const Settings& s) { return s.font.adaptive.enabled; },
                                          [](Settings& s, bool on) { s.font.adaptive.enabled = on; })));
  page.groups.push_back(std::move(theme));

  // The two default labels are worked out once and shared: the proportional one by the content and
  // item rows for that face, the monospace one by the other two.
  const std::string prop = default_font_label(in.theme_proportional, in.theme_monospace, false);
  const std::string mono = default_font_label(in.theme_proportional, in.theme_monospace, true);
  using Field = std::string FontSettings::*;
  // Makes a font row from a pointer to a member of FontSettings. It captures by reference because
  // it is used only inside this function.
  auto font = [&](std::string title, std::string description, std::string label, Field field) {
    return font_item(
        wiring, in.families, std::move(title), std::move(description), std::move(label),
        [field](const Settings& s) { return s.font.*field; },
        [field](Settings& s, const std::string& v) { s.font.*field = v; });
  };
  SettingsGroup fonts{"Fonts", std::nullopt, {}};
  fonts.rows.push_back(row("Monospace content",
                           "File content in the monospace face; off, the proportional one. Every window.",
                           {"monospace", "proportional", "content font"},
                           wiring.switch_([](const Settings& s) { return s.font.monospace; },
                                          [](Settings& s, bool on) { s.font.monospace = on; })));
  // Both content fonts are listed whichever is in use; the switch above picks between them, and
  // changing it doesn't clear either choice.
  fonts.rows.push_back(font("Content font, proportional", "File content while monospace content is off.", prop,
                            &FontSettings::content_proportional));
  fonts.rows.push_back(font("Content font, monospace",
                            "File content while monospace content is on, and the terminal.", mono,
                            &FontSettings::content_monospace));
  fonts.rows.push_back(row("Monospace file names",
                           "File and folder names in the monospace face, so near-identical names line up.", {},
                           wiring.switch_([](const Settings& s) { return s.font.monospace_names; },
                                          [](Settings& s, bool on) { s.font.monospace_names = on; })));
  fonts.rows.push_back(font("Item font, proportional", "File and folder names while monospace file names is off.",
                            prop, &FontSettings::items_proportional));
  fonts.rows.push_back(font("Item font, monospace", "File and folder names while monospace file names is on.",
                            mono, &FontSettings::items_monospace));
  page.groups.push_back(std::move(fonts));
  page.groups.push_back(window_group(wiring));
  return page;
}

// Here w is the wiring, not a window as in the callbacks, and the local named text hides the
// toolkit's text function for the rest of the body.
toolkit::SettingsPage content_page(const Wiring& w) {
  toolkit::SettingsPage page{"Content", {}};
  SettingsGroup text{"Text", std::nullopt, {}};
  text.rows.push_back(row("Line numbers", "A gutter of line numbers beside each content pane. Every window.",
                          {"gutter"},
                          w.switch_([](const Settings& s) { return s.editor.show_gutter; },
                                    [](Settings& s, bool on) { s.editor.show_gutter = on; })));
  text.rows.push_back(row("Render whitespace",
                          "Spaces, tabs and line ends as marks; a differing line end shows regardless.",
                          {"tab", "space", "eol"},
                          w.switch_([](const Settings& s) { return s.editor.show_whitespace; },
                                    [](Settings& s, bool on) { s.editor.show_whitespace = on; })));
  text.rows.push_back(row(
      "Tab width", fmt::format("Columns per tab stop, {} to {}; {} by default.", 1, 16, 4), {"tab size", "indent"},
      w.number(
          "tab_size", [](const Settings& s) { return double(s.editor.tab_size()); },
          [](Settings& s, double v) {
            // Rounds, then limits to 0 to 16, and the next line turns 0 into 1, so the stored
            // width is never 0. Typed values of 0.4 and -3 both end as 1, 4.5 becomes 5, and 20
            // becomes 16.
            std::uint32_t n = limited_u32(rounded(v), 0, 16);
            s.editor.tab_size_stored = n == 0 ? 1 : n;
          },
          1, 16, 1)));
  page.groups.push_back(std::move(text));

  SettingsGroup syntax{"Syntax color", std::nullopt, {}};
  // This row and the next share one list of choices and one converter but write separate fields,
  // so the two modes can differ.
  syntax.rows.push_back(row("In view mode", "Every pane without a caret. Monochrome keeps bold and italic alone.",
                            {"highlight", "syntax", "colour"},
                            w.choice(
                                "highlight_view", kHighlight,
                                [](const Settings& s) { return str(name_of(s.editor.highlight_view)); },
                                [](Settings& s, const std::string& v) { s.editor.highlight_view = highlight_from(v); })));
  syntax.rows.push_back(row("In edit mode", "The pane holding the caret.", {"highlight", "syntax", "colour"},
                            w.choice(
                                "highlight_edit", kHighlight,
                                [](const Settings& s) { return str(name_of(s.editor.highlight_edit)); },
                                [](Settings& s, const std::string& v) { s.editor.highlight_edit = highlight_from(v); })));
  page.groups.push_back(std::move(syntax));

  SettingsGroup diff{"Differences", std::nullopt, {}};
  // The order of the choices is the order of the list and has no bearing on the fallback: "off"
  // stands first, while dim_from falls back to Lines.
  diff.rows.push_back(row(
      "Dim matching",
      "How far the ink of matching text fades: whole lines, or the matching runs inside a changed line too.", {},
      w.choice(
          "dim_scope", {{"off", "Off"}, {"lines", "Lines"}, {"lines_and_bytes", "Lines and bytes"}},
          [](const Settings& s) { return str(name_of(s.editor.dim_scope)); },
          [](Settings& s, const std::string& v) { s.editor.dim_scope = dim_from(v); })));
  diff.rows.push_back(row("Inline diff", "The grain of the changed runs inside a line.",
                          {"span", "character", "word"},
                          w.choice(
                              "inline_diff", {{"words", "Words"}, {"chars", "Characters"}},
                              [](const Settings& s) { return str(name_of(s.editor.inline_diff)); },
                              [](Settings& s, const std::string& v) { s.editor.inline_diff = inline_from(v); })));
  diff.rows.push_back(row("Definition lines in collapsed runs",
                          "Keep the first line of each function, class or section that holds a difference visible "
                          "when matching content is collapsed. Every open comparison.",
                          {"fold", "scope", "signature"},
                          w.switch_([](const Settings& s) { return s.editor.matching_definition_lines; },
                                    [](Settings& s, bool on) { s.editor.matching_definition_lines = on; })));
  page.groups.push_back(std::move(diff));

  // A group with a single row, written in place instead of being filled through a local.
  page.groups.push_back({"Saving",
                         std::nullopt,
                         {row("Save on focus loss", "Every dirty buffer is saved when the window loses focus.",
                              {"autosave"},
                              w.switch_([](const Settings& s) { return s.editor.save_on_focus_loss; },
                                        [](Settings& s, bool on) { s.editor.save_on_focus_loss = on; }))}});
  return page;
}

// The two buttons come from the caller as functions, so this page needs to know nothing of the
// popovers they open.
toolkit::SettingsPage comparison_page(const Wiring& w, std::function<AnyElement()> profile_button,
                             std::function<AnyElement()> filters_button) {
  toolkit::SettingsPage page{"Comparison", {}};
  // Adapts a maker without arguments to the control's signature. The maker is copied and called at
  // drawing time, so the button reflects the state of that moment.
  auto custom = [](std::function<AnyElement()> make) {
    // An empty std::function throws when called, so a missing maker draws an empty element instead
    // and the row keeps its text.
    return [make](Window&) { return make ? make() : into_any(div()); };
  };
  page.groups.push_back(
      {"Profile and filter",
       std::nullopt,
       {row("Default profile",
            "New comparisons start from it: its filter, layout, matching modes and sort. Open ones keep theirs. The "
            "button opens the profiles to edit.",
            {"profile", "preset", "filter", "layout", "sort", "matching", "edit"}, custom(profile_button)),
        row("Filter presets",
            "The filter presets: what a scan includes and leaves out. A profile uses one; the Toolbar's Filters "
            "button puts one in force for a comparison.",
            {"preset", "exclude", "include", "ignore", "hidden", "filters"}, custom(filters_button))}});

  // Returns a setter for any byte-sized field of EditorSettings; the two context rows differ only
  // in the member pointer they pass.
  auto byte_setter = [](std::uint8_t EditorSettings::*field) {
    // The limit comes before the narrowing, which would otherwise lose the high bits: 300 is
    // stored as 255, -1 as 0, and 2.5 as 3.
    return [field](Settings& s, double v) { s.editor.*field = std::uint8_t(std::clamp(rounded(v), 0.0, 255.0)); };
  };
  SettingsGroup start{"New tabs start with",
                      "New comparisons and Explorers start with these. Open tabs keep their own; the last change in a "
                      "tab becomes the default too.",
                      {}};
  // The control's range of 0 to 255 repeats the setter's limits, so the largest number offered is
  // also the largest the field can hold.
  start.rows.push_back(row("Matching content context", "Lines kept at each end of a collapsed run.", {},
                           w.number(
                               "matching_preview_lines",
                               [](const Settings& s) { return double(s.editor.matching_preview_lines); },
                               byte_setter(&EditorSettings::matching_preview_lines), 0, 255, 1)));
  start.rows.push_back(row("Matching items context", "Entries kept at each end of a collapsed run.", {},
                           w.number(
                               "matching_items_context",
                               [](const Settings& s) { return double(s.editor.matching_items_context); },
                               byte_setter(&EditorSettings::matching_items_context), 0, 255, 1)));
  start.rows.push_back(row("Soft wrap", "Long lines wrap at the pane's width; off, both sides scroll sideways together.",
                           {"wrap", "long lines", "horizontal scroll"},
                           w.switch_([](const Settings& s) { return s.editor.soft_wrap; },
                                     [](Settings& s, bool on) { s.editor.soft_wrap = on; })));
  start.rows.push_back(row("Item details open",
                           "Every item shows its details under its name: dates, exact size, encoding, language.",
                           {"details", "metadata", "info", "size", "modified", "encoding", "language"},
                           w.switch_([](const Settings& s) { return s.editor.item_details; },
                                     [](Settings& s, bool on) { s.editor.item_details = on; })));
  start.rows.push_back(row("Size column", "Each file's size beside its name.", {"columns", "size", "bytes"},
                           w.switch_([](const Settings& s) { return s.editor.show_size_column; },
                                     [](Settings& s, bool on) { s.editor.show_size_column = on; })));
  start.rows.push_back(row("Modified column", "When each item last changed, beside its name.",
                           {"columns", "modified", "date", "time"},
                           w.switch_([](const Settings& s) { return s.editor.show_modified_column; },
                                     [](Settings& s, bool on) { s.editor.show_modified_column = on; })));
  // Heat map is listed ahead of onion skin, but the stored values decide the meaning, so the list
  // can be put in another order freely.
  start.rows.push_back(row("Image diff", "How a pair of images shows its pixel differences.", {},
                           w.choice(
                               "image_diff", {{"off", "Off"}, {"heat_map", "Heat map"}, {"onion_skin", "Onion skin"}},
                               [](const Settings& s) { return str(name_of(s.editor.image_diff)); },
                               [](Settings& s, const std::string& v) { s.editor.image_diff = image_from(v); })));
  page.groups.push_back(std::move(start));
  page.groups.push_back(
      {"Items",
       std::nullopt,
       {row("Sticky item headers", "The folders and file the top row sits in stay pinned at the top as you scroll.",
            {"sticky", "pinned", "header", "scroll"},
            w.switch_([](const Settings& s) { return s.editor.sticky_headers; },
                      [](Settings& s, bool on) { s.editor.sticky_headers = on; }))}});
  return page;
}

// Builds the shell choices from the given entries, with a fixed choice on either side: an empty
// value for the system default and "custom" for a shell that is not among them.
toolkit::SettingsPage terminal_page(const Wiring& w, const PageInputs& in, const std::vector<app::ShellEntry>& shells) {
  toolkit::SettingsPage page{"Terminal", {}};
  Choices choices{{"", "System default"}};
  // The program serves as the entry's value, so the setter finds an entry again by its program; of
  // two entries with the same program it would take the first.
  for (const app::ShellEntry& e : shells) choices.push_back({e.program, e.label});
  choices.push_back({"custom", "Custom (set below)"});
  SettingsGroup shell{"Shell", std::nullopt, {}};
  shell.rows.push_back(row(
      "Shell", "Applies to the next terminal opened; the shell menu's item makes a running one the default too.",
      {"bash", "zsh", "fish", "powershell"},
      w.choice(
          "shell", choices,
          [shells](const Settings& s) -> std::string {
            // No stored shell gives the empty value, which selects "System default".
            if (!s.terminal.shell) return "";
            // The first matching entry decides. The comparison is left to ShellEntry::matches,
            // because the stored setting is what ShellEntry::setting made and not simply the
            // program.
            for (const app::ShellEntry& e : shells)
              if (app::ShellEntry::matches(e, *s.terminal.shell)) return e.program;
            // A stored shell that matches no entry shows as custom, so a program typed by hand is
            // not taken for the default.
            return "custom";
          },
          [shells](Settings& s, const std::string& v) {
            // Choosing "custom" stores nothing by itself and keeps the present shell; the Program
            // and Arguments rows are where one is typed.
            if (v == "custom") return;
            for (const app::ShellEntry& e : shells)
              if (e.program == v) {
                s.terminal.shell = app::ShellEntry::setting(e);
                return;
              }
            // Reached by the empty value and by a program that is no longer listed; both clear the
            // setting and so return to the system's shell.
            s.terminal.shell.reset();
          },
          true)));
  // The two fields come as a pair, so they are either both present or both missing; when missing,
  // the rows are drawn without an input.
  std::optional<TextInput> program, args;
  if (in.shell_inputs) {
    program = in.shell_inputs->first;
    args = in.shell_inputs->second;
  }
  // Program and Arguments have separate refusal flags, so a control character in one doesn't put
  // the message under the other.
  shell.rows.push_back(text_row(w, "Program", "A name on the PATH, or a full path; empty for the system shell.",
                                {"shell", "program"}, program, in.refused[TextKey::ShellProgram], "program"));
  shell.rows.push_back(text_row(w, "Arguments", "Space-separated; applies to the next terminal opened.",
                                {"shell", "arguments"}, args, in.refused[TextKey::ShellArguments], "arguments"));
  page.groups.push_back(std::move(shell));

  SettingsGroup behavior{"Behavior", std::nullopt, {}};
  behavior.rows.push_back(row("Scrollback lines", "Lines kept above the screen; applies to the next terminal opened.",
                              {},
                              w.number(
                                  "scrollback_lines",
                                  [](const Settings& s) { return double(s.terminal.scrollback_lines); },
                                  [](Settings& s, double v) {
                                    // Rounds and holds the count to the same range the control is
                                    // given: 50 is stored as 1000, 2500.5 as 2501, and 200000 as
                                    // 100000.
                                    s.terminal.scrollback_lines = limited_u32(rounded(v), 1000, 100000);
                                  },
                                  1000, 100000, 1)));
  // "Follow the theme" is listed first and is also what colors_from falls back to.
  behavior.rows.push_back(row(
      "Colors",
      "The theme the terminal is drawn in. Many command-line programs choose their colors for a dark background.", {},
      w.choice(
          "colors", {{"theme", "Follow the theme"}, {"dark", "Always dark"}, {"light", "Always light"}},
          [](const Settings& s) { return str(name_of(s.terminal.colors)); },
          [](Settings& s, const std::string& v) { s.terminal.colors = colors_from(v); })));
  // The row lists sound first, which is also the fallback of bell_from.
  behavior.rows.push_back(row("Bell", "What a bell does besides marking an unseen tab.", {},
                              w.choice(
                                  "bell", {{"sound", "Sound"}, {"flash", "Flash"}, {"both", "Both"}, {"off", "Off"}},
                                  [](const Settings& s) { return str(name_of(s.terminal.bell)); },
                                  [](Settings& s, const std::string& v) { s.terminal.bell = bell_from(v); })));
  behavior.rows.push_back(row("Copy on select", "Releasing a drag copies the selection.", {},
                              w.switch_([](const Settings& s) { return s.terminal.copy_on_select; },
                                        [](Settings& s, bool on) { s.terminal.copy_on_select = on; })));
  behavior.rows.push_back(row("Shell integration",
                              "Loads a snippet into zsh, bash, fish and PowerShell at spawn, so the app knows when "
                              "the shell is at its prompt, each command's exit code and the shell's directory. "
                              "Applies to the next shell spawned.",
                              {},
                              w.switch_([](const Settings& s) { return s.terminal.shell_integration; },
                                        [](Settings& s, bool on) { s.terminal.shell_integration = on; })));
  page.groups.push_back(std::move(behavior));
  return page;
}

// The Git path takes a text row with its own refusal flag, while the two fetch times are whole
// minutes that are cut and not rounded.
toolkit::SettingsPage repository_page(const Wiring& w, const PageInputs& in) {
  toolkit::SettingsPage page{"Repository", {}};
  page.groups.push_back({"Git",
                         std::nullopt,
                         {text_row(w, "Git binary",
                                   "The git the fetch runner uses. Empty finds git on the PATH (on macOS, one with the "
                                   "command line tools installed).",
                                   {"git", "path", "binary", "fetch"}, in.git_input, in.refused[TextKey::GitPath],
                                   "git")}});
  page.groups.push_back(
      {"Commands",
       std::nullopt,
       {row("Click runs the command",
            "A click on a row's command runs it in the terminal and Cmd-click only types it. Off, the reverse: click "
            "types, Cmd-click runs.",
            {"compose", "terminal", "run"},
            w.switch_([](const Settings& s) { return s.repository.click_runs; },
                      [](Settings& s, bool on) { s.repository.click_runs = on; }))}});
  SettingsGroup fetch{"Fetch", std::nullopt, {}};
  fetch.rows.push_back(row("Fetch every (minutes)",
                           "0 is off. The repository tab's status line can keep fetching one repository on its own.",
                           {},
                           w.number(
                               "auto_fetch", [](const Settings& s) { return double(s.repository.auto_fetch); },
                               [](Settings& s, double v) { s.repository.auto_fetch = cut_at_least(v, 0); }, 0, 1440,
                               1)));
  fetch.rows.push_back(row("Stale after (minutes)", "The status line turns amber when the last fetch is older than this.",
                           {},
                           w.number(
                               "fetch_stale_minutes",
                               [](const Settings& s) { return double(s.repository.fetch_stale_minutes); },
                               [](Settings& s, double v) { s.repository.fetch_stale_minutes = cut_at_least(v, 1); }, 1,
                               10080, 1)));
  page.groups.push_back(std::move(fetch));
  return page;
}



// Pairs a setting's key with the page and row that edit it. The page names and row titles repeat
// the texts used by the builders above, so renaming a row there needs the same change here. The
// order follows the pages from General to Repository.
const std::vector<KeyRow>& key_rows() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid and later calls cost nothing.
  static const std::vector<KeyRow> rows{
      {"workbench.on_launch", "General", "On launch"},
      {"file_operations.delete", "General", "Delete"},
      {"theme.selected", "Appearance", "Theme"},
      {"font.adaptive.enabled", "Appearance", "Adapt zoom to window size"},
      {"font.monospace", "Appearance", "Monospace content"},
      {"font.content_proportional", "Appearance", "Content font, proportional"},
      {"font.content_monospace", "Appearance", "Content font, monospace"},
      {"font.monospace_names", "Appearance", "Monospace file names"},
      {"font.items_proportional", "Appearance", "Item font, proportional"},
      {"font.items_monospace", "Appearance", "Item font, monospace"},
      {"workbench.vertical_tabs", "Appearance", "Vertical tabs"},
      {"workbench.smooth_scrolling", "Appearance", "Smooth wheel scrolling"},
      {"workbench.menu_style", "Appearance", "Menu"},
      {"editor.show_gutter", "Content", "Line numbers"},
      {"editor.show_whitespace", "Content", "Render whitespace"},
      {"editor.tab_size", "Content", "Tab width"},
      {"editor.highlight_view", "Content", "In view mode"},
      {"editor.highlight_edit", "Content", "In edit mode"},
      {"editor.dim_scope", "Content", "Dim matching"},
      {"editor.inline_diff", "Content", "Inline diff"},
      {"editor.matching_definition_lines", "Content", "Definition lines in collapsed runs"},
      {"editor.save_on_focus_loss", "Content", "Save on focus loss"},
      {"editor.matching_preview_lines", "Comparison", "Matching content context"},
      {"editor.matching_items_context", "Comparison", "Matching items context"},
      {"editor.soft_wrap", "Comparison", "Soft wrap"},
      {"editor.item_details", "Comparison", "Item details open"},
      {"editor.show_size_column", "Comparison", "Size column"},
      {"editor.show_modified_column", "Comparison", "Modified column"},
      {"editor.image_diff", "Comparison", "Image diff"},
      {"editor.sticky_headers", "Comparison", "Sticky item headers"},
      {"terminal.shell", "Terminal", "Shell"},
      {"terminal.scrollback_lines", "Terminal", "Scrollback lines"},
      {"terminal.colors", "Terminal", "Colors"},
      {"terminal.bell", "Terminal", "Bell"},
      {"terminal.copy_on_select", "Terminal", "Copy on select"},
      {"terminal.shell_integration", "Terminal", "Shell integration"},
      {"repository.git_path", "Repository", "Git binary"},
      {"repository.click_runs", "Repository", "Click runs the command"},
      {"repository.auto_fetch", "Repository", "Fetch every (minutes)"},
      {"repository.fetch_stale_minutes", "Repository", "Stale after (minutes)"},
  };
  // The shell has one entry, for the row that chooses it; Program and Arguments have none of their
  // own.
  return rows;
}

// The counterpart of key_rows for keys without a row in that table. A new setting belongs in one
// of the two lists, and a key that gains a row should move from here to there.
const std::vector<std::string_view>& keys_edited_elsewhere() {
  // "font.adaptive.*" stands for a group of keys, while font.adaptive.enabled has a row of its own
  // in key_rows; code that reads this list has to treat the star as a pattern and not as part of a
  // name.
  static const std::vector<std::string_view> keys{
      // The theme picker, the zoom menu.
      "theme.chooser_sort",
      "font.scale",
      // The filter and profile popovers.
      "filter_presets",
      "next_filter_preset_id",
      "profiles",
      "next_profile_id",
      "default_profile",
      "follower_profile",
      // The explorer's filter menu, the file-manager dialog.
      "explorer.filter",
      "application.file_manager_item",
      // The rows of the General page's update group and of the Advanced
      // page, built with those groups.
      "application.check_updates",
      "workbench.developer_tools",
      // Only in the settings file.
      "font.adaptive.*",
      "terminal.option_as_meta",
  };
  return keys;
}

}  // namespace quibra::ui::settings_tab
