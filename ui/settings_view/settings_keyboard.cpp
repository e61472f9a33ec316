// The Keyboard page: every command with the keys in force, recording new
// keys (refused when another command already answers them), unbinding, and
// putting one or all commands back to their defaults.
#include "ui/settings_view/settings_keyboard.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "core/text/case_map.h"
#include "toolkit/components/controls.h"
#include "toolkit/components/look.h"
#include "toolkit/components/settings_view.h"
#include "toolkit/window.h"
#include "ui/commands/palette.h"
#include "ui/commands/registry.h"
#include "ui/frame/ui_root.h"
#include "ui/settings_view/settings_tab.h"

namespace quibra::ui {

using namespace toolkit;

namespace same_chord {

namespace {

// Turns a pressed keystroke into an override for one command and draws the page that starts, shows
// and resets such overrides. A click on a row calls start_recording, which puts a
// ShortcutRecording in the settings tab's controls. record_shortcut_keystroke then takes the keys,
// builds a KeyBinding, compares it with the bindings in force through same_chord::split, and
// either stores it or leaves a conflict message. keyboard_rows reads the same recording and
// override map when the page is next built, which is why the changing functions end in refresh.
std::string_view kind_name(KeyTokenKind kind) {
  switch (kind) {
    case KeyTokenKind::Ctrl: return "Ctrl";
    case KeyTokenKind::Cmd: return "Cmd";
    case KeyTokenKind::Alt: return "Alt";
    case KeyTokenKind::Shift: return "Shift";
    case KeyTokenKind::Meta: return "Meta";
    case KeyTokenKind::Char: return "Char";
    case KeyTokenKind::Named: return "Named";
  }
  // Reached only by a value outside the enumerators, since the switch returns for the ones it
  // lists; it has no default label, so a compiler can warn when a kind is added.
  return "Named";
}

// A quoted literal's escapes: the quote, the backslash and control characters.
void append_escaped(std::string& out, std::string_view utf8, char quote) {
  // Works byte by byte on UTF-8. The bytes of a multi-byte character are 0x80 or above, so they
  // match none of the escape tests and pass through unchanged.
  for (unsigned char c : utf8) {
    if (c == '\\' || c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", unsigned(c));
    } else {
      out += char(c);
    }
  }
}

// `Char('k')`, `Named("backspace")`.
std::string debug_text(const KeyToken& t) {
  // The kind name opens the text, so a Char and a Named token can't compare equal even when their
  // contents are the same letters.
  std::string out(kind_name(t.kind));
  if (t.kind == KeyTokenKind::Char) {
    std::string c;
    base::append_utf8(c, t.character);
    out += "('";
    append_escaped(out, c, '\'');
    out += "')";
  } else {
    out += "(\"";
    append_escaped(out, t.name, '"');
    out += "\")";
  }
  return out;
}

}  // namespace

// Reduces a chord to a form that compares with ==. The keys Shift, Ctrl, Char K give the modifiers
// "Ctrl", "Shift" and the key "char('k')", the same as Ctrl, Shift, Char k. With no non-modifier
// key the key stays empty, and two such chords are equal when their modifiers are.
Split split(std::span<const KeyToken> keys) {
  Split out;
  for (const KeyToken& t : keys) {
    if (!t.is_key()) {
      // Repeats are not removed, so a chord that names Ctrl twice differs from one that names it
      // once.
      out.modifiers.emplace_back(kind_name(t.kind));
    } else if (!out.key) {
      // Later non-modifier tokens are skipped because the key is already set. Lower-casing covers
      // the whole debug text, kind name included, which does no harm because both sides of a
      // comparison go through it.
      out.key = core::case_map::to_lower_full(debug_text(t));
    }
  }
  // Sorting makes the order of the modifiers irrelevant: binding_from_keystroke writes Ctrl, Cmd,
  // Shift, Alt, while a binding from elsewhere may list them in another order.
  std::sort(out.modifiers.begin(), out.modifiers.end());
  return out;
}

}  // namespace same_chord

namespace settings_keyboard {

std::optional<KeyBinding> binding_from_keystroke(const toolkit::Keystroke& k) {
  std::string key = k.key;
  // Only A to Z are lowered, as the token lookup below expects a lowered name; bytes of other
  // letters are left alone.
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (key.empty()) return std::nullopt;
  std::optional<KeyToken> last = named_or_char_token_from_lowered(key);
  // A key name that has no token gives no binding, and the recorder then swallows the key and
  // keeps waiting.
  if (!last) return std::nullopt;
  KeyBinding b;
  const toolkit::Modifiers& m = k.modifiers;
  // The modifiers come first in a fixed order and the key last, so the same chord is stored as the
  // same token sequence whichever modifier was pressed first.
  if (m.control) b.keys.push_back(KeyToken::ctrl());
  if (m.platform) b.keys.push_back(KeyToken::cmd());
  if (m.shift) b.keys.push_back(KeyToken::shift());
  if (m.alt) b.keys.push_back(KeyToken::alt());
  b.keys.push_back(std::move(*last));
  // Ties the chord to the running system, so bindings_conflict passes over existing bindings made
  // for a different one.
  b.os = kRunningOs;
  return b;
}

bool bindings_conflict(const KeyBinding& added, const KeyBinding& existing) {
  // The systems rule out a conflict only when both are given and differ. A binding without a
  // system counts as being for any of them, so it is still compared by its keys.
  if (added.os && existing.os && *added.os != *existing.os) return false;
  return same_chord::split(added.keys) == same_chord::split(existing.keys);
}

// keyboard_page prints these rows as plain text. The size is written here and in the header's
// declaration; adding a row means raising both, and removing one without lowering both would leave
// an empty row at the end.
const std::array<FixedKey, 31> kFixedKeys{{
    {"Up, Down", "Move the focus one row; Shift extends the selection", "View mode"},
    {"Page Up, Page Down, Home, End", "Move the focus by a page, or to the ends; Shift extends", "View mode"},
    {"Right", "Expand the focused item, or step to its first child", "View mode"},
    {"Left", "Collapse the focused item, or step out to its parent; with no parent, the first row", "View mode"},
    {"Tab", "The other side; on a content line, the same line in the other pane", "View mode"},
    {"Space", "Expand or collapse the focused item", "View mode"},
    {"Enter", "Enter edit mode on content", "View mode"},
    {"F2", "Rename the focused file or folder", "View mode"},
    {"Escape", "Clear a content-line selection", "View mode"},
    {"Arrows, Page Up, Page Down", "Move the caret; Shift selects, with every key that moves it", "Edit mode"},
    {"Home, End", "The line's first character, then its start; its end", "Edit mode"},
    {"Ctrl+Left, Right", "Move the caret a word", "Edit mode"},
    {"Ctrl+Home, End", "The start and end of the text", "Edit mode"},
    {"Backspace, Delete", "Delete a character", "Edit mode"},
    {"Ctrl+Backspace, Delete", "Delete a word", "Edit mode"},
    {"Enter", "A new line, with the file's line ending and the line's indent", "Edit mode"},
    {"Tab, Shift+Tab", "Indent in the file's own style; with lines selected, indent or outdent them", "Edit mode"},
    {"Escape", "Leave edit mode", "Edit mode"},
    {"Ctrl+Z; Ctrl+Y, Ctrl+Shift+Z", "Undo; redo", "Edit mode"},
    {"Cmd/Ctrl+X, C, V, A", "Cut, copy, paste, select all", "Edit mode"},
    {"Up, Down, Page Up, Page Down, Home, End", "Move the focus", "Explorer"},
    {"Enter", "Open the focused folder", "Explorer"},
    {"Backspace", "Up one level", "Explorer"},
    {"Tab", "The other panel (Shift+Tab goes to the terminal)", "Explorer"},
    {"Typing", "Find as you type: go to the row whose name matches (Down / Up for the next and previous, Esc to close)",
     "Any list"},
    {"Arrows, Home, End, Enter", "Move and pick in the root picker of a panel with no folder", "Explorer"},
    {"Shift+F10, Menu, Ctrl+Enter", "Open the menu of the selected rows", "Explorer"},
    {"Enter, Shift+Enter", "Next match, previous match", "Find bar"},
    {"Escape", "Close the find bar", "Find bar"},
    {"Up, Down, Enter, Escape", "Move, run, close", "Command palette"},
    {"Cmd+Q (macOS), Alt+F4 (Windows), Ctrl+Q (Linux)", "Quit", "Application"},
}};

}  // namespace settings_keyboard

namespace {

// Shared by the header line and the command rows, so that the columns line up; the command column
// takes the width that is left.
constexpr float kKeysWidth = 260, kSourceWidth = 120;

std::string lowered_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Expects a lowered name. Both "ctrl" and "control", and both "cmd" and "platform", are listed, so
// either spelling of a modifier is recognised.
bool lone_modifier(std::string_view key) {
  for (std::string_view m : {"alt", "cmd", "ctrl", "meta", "shift", "control", "platform", "function"})
    if (key == m) return true;
  return false;
}

// The count is the number of entries in the override map, so a command that was unbound by
// Backspace counts as having custom keys.
std::string custom_count_line(size_t n) {
  if (n == 0) return "Every command has its default keys.";
  if (n == 1) return "One command has custom keys.";
  return fmt::format("{} commands have custom keys.", n);
}

}  // namespace

namespace settings_keyboard {

// Finds the controls that belong to the settings tab and creates them on first use. The recorder,
// the rows and the reset functions go through this state, so they agree on which command is being
// recorded.
SettingsRowControls& controls_of(UiRoot& r) {
  std::optional<app::TabId> tab;
  // The loop doesn't stop at a match, so with several settings tabs the last one in tab order is
  // used.
  for (const app::Tab& t : r.state.tabs().tabs())
    if (t.context.get<app::SettingsContext>()) tab = t.id;
  // Without a settings tab, a state of its own that no page shows.
  std::shared_ptr<SettingsRowControls>& slot = r.settings_tabs[tab.value_or(app::TabId{})].controls;
  if (!slot) slot = std::make_shared<SettingsRowControls>();
  return *slot;
}

}  // namespace settings_keyboard

// Builds the list afresh from the palette's model, so the search text and the ranked command
// history shape it as they do there. It also creates the search field, which makes it a
// precondition for code that dereferences keyboard_search.
std::vector<settings_keyboard::Row> UiRoot::keyboard_rows() {
  using namespace settings_keyboard;
  UiRoot& r = *this;
  SettingsRowControls& controls = controls_of(r);
  if (!controls.keyboard_search) controls.keyboard_search.emplace(TextInputOptions{.placeholder = "Search commands"});
  const std::optional<ShortcutRecording>& recording = controls.recording;
  ActionContext context{r, r.settings, ActionTriggerSource::Palette};
  // Without a command history an empty one is passed, and the list is built all the same.
  const std::vector<CommandHistoryEntry> history =
      r.command_history ? r.command_history->ranked() : std::vector<CommandHistoryEntry>{};
  const KeyBindingOverrides* overrides = r.key_bindings.get();
  std::vector<Row> rows;
  for (const PaletteCommandItem& item : build_palette_model(r.dispatcher->registry(), context, overrides, history,
                                                            controls.keyboard_search->text())) {
    Row row;
    if (item.shown_binding) row.keys = key_tokens_to_display(item.shown_binding->keys);
    if (recording && recording->command == item.id) {
      // At most one command is being recorded per set of controls, so the other rows keep the Idle
      // mark. A conflict text turns Recording into Refused, though the recorder is still waiting
      // for keys.
      row.mark = recording->conflict ? Row::Mark::Refused : Row::Mark::Recording;
      if (recording->conflict) row.conflict = *recording->conflict;
    }
    row.id = item.id;
    row.title = item.title;
    row.custom = overrides && overrides->contains(item.id);
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace settings_keyboard {

// Starts recording for one command, replacing a recording already under way, including its
// refusal. An id the registry doesn't know changes nothing.
void start_recording(UiRoot& r, std::string_view id) {
  const CommandDescriptor* d = r.dispatcher->registry().find(id);
  if (!d) return;
  // The keys go to the recorder, not to a field that had the focus.
  r.window().blur();
  // Stores the registry's id and not the argument: the field is a string_view, and the argument
  // may point into a click handler's own string, which can go away before the recording ends.
  controls_of(r).recording = ShortcutRecording{d->id, std::nullopt};
  r.refresh();
}

// Erases the entry, which is different from storing an empty list: without an entry the defaults
// apply again, while an empty list leaves the command unbound.
void reset_one(UiRoot& r, std::string_view id) {
  if (r.key_bindings) {
    auto it = r.key_bindings->find(id);
    if (it != r.key_bindings->end()) r.key_bindings->erase(it);
  }
  r.persist_keybinding_overrides();
  r.refresh();
}

void reset_all(UiRoot& r) {
  if (r.key_bindings) r.key_bindings->clear();
  // Ends a recording under way too, so that no row goes on waiting for keys after the reset.
  controls_of(r).recording.reset();
  r.persist_keybinding_overrides();
  r.refresh();
}

}  // namespace settings_keyboard

// Returns true when the recorder has used up the key, which covers each key pressed during a
// recording, even one that leads to nothing. A recording ends by unbinding, cancelling or storing;
// a lone modifier, an unknown key or a refused chord leaves it open for another try.
bool UiRoot::record_shortcut_keystroke(const toolkit::Keystroke& k) {
  // The window's recording, kept with its settings tab.
  std::optional<ShortcutRecording>* recording = nullptr;
  // Keeps a pointer to the optional inside the tab's controls, so the resets below end the
  // recording that the page itself reads.
  for (auto& [tab, s] : settings_tabs)
    if (s.controls && s.controls->recording) recording = &s.controls->recording;
  // Without one the key goes on; the key-order tests still see it offered here.
  if (!recording) return stand_in_takes("shortcut", k);
  std::optional<ShortcutRecording>& shortcut_recording = *recording;
  const std::string key = lowered_ascii(k.key);
  // Pressing Ctrl on the way to Ctrl+K arrives as a key of its own; it is swallowed here so the
  // recorder waits for the K.
  if (lone_modifier(key)) return true;
  const toolkit::Modifiers& m = k.modifiers;
  // Shift is left out on purpose of the test: Shift+Backspace unbinds and Shift+Escape cancels,
  // while Ctrl+Backspace goes on and can be recorded.
  const bool plain = !m.control && !m.alt && !m.platform;
  const std::string_view id = shortcut_recording->command;
  if (plain && key == "backspace") {
    // An entry with an empty list marks the command as unbound and keeps it listed as custom.
    if (key_bindings) (*key_bindings)[std::string(id)] = {};
    shortcut_recording.reset();
    persist_keybinding_overrides();
    refresh();
    return true;
  }
  if (plain && key == "escape") {
    shortcut_recording.reset();
    refresh();
    return true;
  }
  std::optional<KeyBinding> binding = settings_keyboard::binding_from_keystroke(k);
  if (!binding) return true;
  // The set sorts the titles and drops repeats, so the message doesn't depend on the registry's
  // order.
  std::set<std::string> titles;
  const CommandRegistry& registry = dispatcher->registry();
  for (const CommandDescriptor& d : registry.descriptors()) {
    // The command's own keys don't count as taken, so pressing the chord it already has is
    // accepted.
    if (d.id == id) continue;
    // Compares against the bindings after overrides, so a default chord that another command has
    // given up is free, and one it has gained is taken.
    const std::optional<std::vector<KeyBinding>> in_force = registry.effective_bindings(d.id, key_bindings.get());
    if (!in_force) continue;
    for (const KeyBinding& existing : *in_force)
      if (settings_keyboard::bindings_conflict(*binding, existing)) {
        titles.emplace(d.title);
        // One matching binding is enough to name the command; its others add nothing to the
        // message.
        break;
      }
  }
  if (!titles.empty()) {
    std::string names;
    for (const std::string& t : titles) names += (names.empty() ? "" : ", ") + t;
    // The recording stays set, so the next chord is tried at once. With two holders the text reads
    // as the chord, then "is", then both titles with a comma between them.
    shortcut_recording->conflict = fmt::format("{} is {}", key_tokens_to_display(binding->keys), names);
    refresh();
    return true;
  }
  // Replaces the command's whole override list with this one chord; keys recorded for it earlier
  // are dropped, not added to.
  if (key_bindings) (*key_bindings)[std::string(id)] = {std::move(*binding)};
  shortcut_recording.reset();
  persist_keybinding_overrides();
  refresh();
  return true;
}

// Builds the page from the state at this moment: the rows and the custom count are snapshots, and
// the callbacks draw from them later. New state shows when the page is built again.
toolkit::SettingsPage UiRoot::keyboard_page(const settings_tab::Wiring& wiring) {
  using namespace settings_keyboard;
  UiRoot& r = *this;
  toolkit::SettingsPage page{"Keyboard", {}};
  const size_t custom = r.key_bindings ? r.key_bindings->size() : 0;
  SettingsGroup shortcuts{"Shortcuts", "Click a command's keys and press the new ones. Esc cancels, Backspace unbinds.",
                          {}};
  shortcuts.rows.push_back(SettingsRow{
      "Reset all custom shortcuts", custom_count_line(custom), {"default", "override", "keybindings"},
      [wiring](Window& w) {
        return wiring.guarded(into_any(button(w, "settings-keys-reset-all", "Reset all",
                                              wiring.on_root([](UiRoot& r, Window&) { reset_all(r); }))),
                              w);
      },
      false});

  // Held by shared pointer, so copies of the row's callback share one list that none of them can
  // change.
  auto rows = std::make_shared<const std::vector<Row>>(r.keyboard_rows());
  // Dereferences the search field without a test, which holds because keyboard_rows on the line
  // before has created it; the two lines can't be swapped.
  TextInput search = *controls_of(r).keyboard_search;
  shortcuts.rows.push_back(SettingsRow{
      "Commands", std::nullopt, {},
      [wiring, rows, search](Window& w) mutable {
        const Theme t = theme_of(w);
        Div list = div().id("settings-keys-list").flex_col().w_full().gap(px(2));
        list.child(div().max_w(px(520)).mb(px(8)).child(search.render(w, "settings-keys-search")));
        list.child(div()
                       .flex()
                       .items_center()
                       .pad_x(px(6))
                       .pb(px(4))
                       .border_b(1)
                       .border_color(t.colors.border)
                       .text_color(t.colors.muted_foreground)
                       .child(div().flex_1().min_w(px(0)).child(text("Command")))
                       .child(div().w(px(kKeysWidth)).flex_none().child(text("Keys")))
                       .child(div().w(px(kSourceWidth)).flex_none().child(text("Source"))));
        for (const settings_keyboard::Row& row : *rows) {
          // An owned copy, because the click handlers below keep the id beyond this drawing.
          const std::string id(row.id);
          std::string keys_text;
          switch (row.mark) {
            case settings_keyboard::Row::Mark::Recording:
              keys_text = "Press keys\u2026 Esc cancels, Backspace unbinds";
              break;
            case settings_keyboard::Row::Mark::Refused:
              keys_text = fmt::format("Press keys\u2026 ({})", row.conflict);
              break;
            case settings_keyboard::Row::Mark::Idle:
              // A dash stands for a command with no binding to show, so the cell is still visible
              // and can be clicked.
              keys_text = row.keys.value_or("\u2014");
              break;
          }
          const bool recording = row.mark != settings_keyboard::Row::Mark::Idle;
          Div keys = div()
                         .id(ElementId("settings-keys-record/" + id))
                         .w(px(kKeysWidth))
                         .flex_none()
                         .pad_x(px(6))
                         .pad_y(px(3))
                         .rounded(t.radius)
                         .cursor_pointer()
                         .overflow_hidden()
                         .hover([c = t.colors.list_hover](StyleBuilder& s) { s.bg(c); });
          // A refusal wraps inside the cell: its whole message is the point.
          if (row.mark == settings_keyboard::Row::Mark::Refused)
            keys.child(text(keys_text));
          else
            keys.child(text(keys_text).truncate());
          if (recording) keys.bg(t.colors.accent_background).text_color(t.colors.accent_foreground);
          // In a read-only view no handler is attached, so the cell shows the keys but can't start
          // a recording.
          if (!wiring.read_only)
            keys.on_click([start = wiring.on_root([id](UiRoot& r, Window&) { start_recording(r, id); })](
                              const ClickEvent&, Window& w) { start(w); });
          Div source = div().w(px(kSourceWidth)).flex_none().flex().items_center().gap(px(6));
          source.child(text(row.custom ? "Custom" : "Default"));
          // A Reset button appears only where there is an override to erase; an unbound command
          // has one as well.
          if (row.custom)
            source.child(wiring.guarded(
                into_any(button(w, ElementId("settings-keys-reset/" + id), "Reset",
                                wiring.on_root([id](UiRoot& r, Window&) { reset_one(r, id); }),
                                {.size = ButtonSize::Small})),
                w));
          list.child(div()
                         .id(ElementId("settings-keys/" + id))
                         .flex()
                         .items_center()
                         .pad_x(px(6))
                         .min_h(px(30))
                         .child(div().flex_1().min_w(px(0)).child(text(std::string(row.title)).truncate()))
                         .child(std::move(keys))
                         .child(std::move(source)));
        }
        return into_any(std::move(list));
      },
      true});
  page.groups.push_back(std::move(shortcuts));

  page.groups.push_back(SettingsGroup{
      "Fixed keys",
      "The keys the modes own; not rebindable.",
      {SettingsRow{"Fixed keys",
                   std::nullopt,
                   {"fixed", "view mode", "edit mode", "explorer", "find"},
                   [](Window& w) {
                     const Theme t = theme_of(w);
                     Div table = div().id("settings-fixed-keys").flex_col().w_full().gap(px(2));
                     // The callback captures nothing, since the table lives as long as the
                     // program.
                     for (const settings_keyboard::FixedKey& f : settings_keyboard::kFixedKeys)
                       table.child(div()
                                       .flex()
                                       .items_start()
                                       .gap(px(8))
                                       .child(div().w(px(300)).flex_none().child(text(std::string(f.keys))))
                                       .child(div().flex_1().min_w(px(0)).child(text(std::string(f.what))))
                                       .child(div()
                                                  .w(px(140))
                                                  .flex_none()
                                                  .text_color(t.colors.muted_foreground)
                                                  .child(text(std::string(f.where)))));
                     return into_any(std::move(table));
                   },
                   true}}});
  return page;
}

}  // namespace quibra::ui
